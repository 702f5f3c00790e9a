/*
 * Drives the model's banked-reset features: loading and caching the inventory, spending a reset,
 * announcements and expiry notices. A test places a canned answer in a fixture member such as
 * m_bankedData or m_consumeResult, runs the model's coroutine to its end with QCoro::waitFor, then
 * reads the model's state and the recorded calls. The answer must be in place before the call that
 * uses it. Time moves when a test advances m_clock, which is how the spacing and the override are
 * stepped through. Where applyLimits or a setter starts work in the background there is no task to
 * wait for, so settle() comes before the checks.
 */
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

// Keep both texts equal to the keys the model writes. The spending test checks that the keys are
// absent, and a misspelt key is absent too, so a mismatch would go unnoticed.
const QString kCodexResetsPendingCredit = QStringLiteral("QM.codex.pendingResetCreditID");
const QString kCodexResetsPendingRequest = QStringLiteral("QM.codex.pendingResetRequestID");

// Builds a reset that useBankedReset agrees to spend, which depends on the status text
// "available". It was granted one day (86400 s) before the clock's start. No expiry is set, so a
// test about expiry adds its own.
CodexBankedReset codexResetsAvailable(const QString& id)
{
    CodexBankedReset reset;
    reset.id = id;
    reset.resetType = QStringLiteral("full");
    reset.status = QStringLiteral("available");
    reset.grantedAt = base::Instant{kCodexVMStart - 86400.0};
    return reset;
}

// The count is passed apart from the rows because the two may differ: a test can report 3 resets
// and list a single one. The result has a value and no error, which makes it a successful answer.
CodexWebResult<CodexBankedResetData> codexResetsData(qint64 count,
                                                     const QList<CodexBankedReset>& resets)
{
    CodexWebResult<CodexBankedResetData> result;
    result.value = CodexBankedResetData{CodexBankedResetInventory{count, resets}, std::nullopt};
    return result;
}

// The windows number goes into the message after a spend, so it matters for the Reset outcome; the
// other outcomes are given 0.
CodexWebResult<CodexBankedResetConsume> codexResetsConsumed(CodexBankedResetConsumeOutcome outcome,
                                                            int windows)
{
    CodexWebResult<CodexBankedResetConsume> result;
    result.value = CodexBankedResetConsume{outcome, windows};
    return result;
}

// Each test here begins signed in, with the model built but not started, so a load runs when the
// test asks for it. Anything the model reads while it is being built would have to be set before
// makeModel().
class CodexVMResetsTest : public CodexUsageViewModelTest {
protected:
    void SetUp() override
    {
        signIn();
        makeModel();
    }
};

// ---- Loading ------------------------------------------------------------------------------

TEST_F(CodexVMResetsTest, ASecondLoadWithinAMinuteAsksNothing)
{
    m_bankedData = codexResetsData(1, {codexResetsAvailable(QStringLiteral("r1"))});
    QCoro::waitFor(m_model->loadBankedResets(false));
    EXPECT_EQ(m_model->bankedResetInventory().availableCount, 1);
    // The spacing is 60 s with the end included: at 59 s the load is skipped, and one second
    // later, at exactly 60 s, it goes out.
    m_clock.advance(59.0);
    QCoro::waitFor(m_model->loadBankedResets(false));
    EXPECT_EQ(m_bankedDataCalls.size(), 1u);
    m_clock.advance(1.0);
    QCoro::waitFor(m_model->loadBankedResets(false));
    EXPECT_EQ(m_bankedDataCalls.size(), 2u);
    // No time has passed since the second load, so this third request shows that true overrides
    // the spacing.
    QCoro::waitFor(m_model->loadBankedResets(true));
    EXPECT_EQ(m_bankedDataCalls.size(), 3u);
}

struct CodexResetsWaitCase {
    const char* name;
    // Seconds, as the service would give them; the message speaks of whole minutes.
    double retryAfter;
    const char* message;
};

// Minutes are rounded down, but half a minute still reads as 1: 30 s gives 1, 119 s gives 1 and
// not 2, 600 s gives 10.
const CodexResetsWaitCase kCodexResetsWaitCases[] = {
    {"HalfAMinute", 30.0, "OpenAI asked us to wait 1 min before checking reset details again."},
    {"JustUnderTwo", 119.0, "OpenAI asked us to wait 1 min before checking reset details again."},
    {"TenMinutes", 600.0, "OpenAI asked us to wait 10 min before checking reset details again."},
};

class CodexVMResetsWaitTest : public CodexVMResetsTest,
                              public ::quillmere::testing::TableRow<CodexResetsWaitCase> {};

TABLE_TEST_P(CodexVMResetsWaitTest, ARateLimitedLoadSaysHowLongToWait)
{
    CodexWebServiceError error = CodexWebServiceError::of(CodexWebServiceError::Kind::RateLimited);
    error.retryAfter = GetParam().retryAfter;
    // Only the error is set, so the model has no inventory to show and must explain itself with a
    // message.
    m_bankedData.error = error;
    QCoro::waitFor(m_model->loadBankedResets(false));
    EXPECT_EQ(m_model->bankedResetMessage(), QString::fromUtf8(GetParam().message));
    // The loading flag has to fall on the failure path as well, or the view would stay busy.
    EXPECT_FALSE(m_model->isLoadingBankedResets());
}

// The row's name becomes part of the test's name. GoogleTest needs these names to be unique within
// a table and made of letters, digits or underscores.
INSTANTIATE_TABLE(Cases, CodexVMResetsWaitTest, kCodexResetsWaitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexVMResetsTest, AFailedLoadWithSomethingShownSaysNothing)
{
    m_bankedData = codexResetsData(1, {codexResetsAvailable(QStringLiteral("r1"))});
    QCoro::waitFor(m_model->loadBankedResets(true));
    // Starts from a blank result so that the earlier inventory does not travel along with the
    // error.
    m_bankedData = CodexWebResult<CodexBankedResetData>{};
    m_bankedData.error = CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed);
    // The load is forced because no time has passed since the first one. An unforced load would be
    // skipped by the spacing, and the failure would never be met.
    QCoro::waitFor(m_model->loadBankedResets(true));
    EXPECT_FALSE(m_model->bankedResetMessage().has_value());
    EXPECT_EQ(m_model->bankedResetInventory().availableCount, 1);
}

TEST_F(CodexVMResetsTest, ALoadIsCachedForTheAccount)
{
    m_bankedData = codexResetsData(2, {codexResetsAvailable(QStringLiteral("r1"))});
    QCoro::waitFor(m_model->loadBankedResets(true));
    // Destroys the first model while the fixture's stores live on, so whatever the next model
    // shows must come from the cache. The recorded calls are cleared as well, which lets the last
    // check count the second model's requests alone.
    m_model.reset();
    m_bankedDataCalls.clear();
    makeModel();
    // The cached inventory shows at once and counts for the spacing.
    EXPECT_EQ(m_model->bankedResetInventory().availableCount, 2);
    QCoro::waitFor(m_model->loadBankedResets(false));
    EXPECT_TRUE(m_bankedDataCalls.empty());
}

// ---- Spending -----------------------------------------------------------------------------

TEST_F(CodexVMResetsTest, AnUnconfirmedSpendIsRetriedWithTheSameRequest)
{
    const CodexBankedReset reset = codexResetsAvailable(QStringLiteral("r1"));
    // A transient failure leaves open whether the service carried out the spend. The model
    // therefore has to repeat the same request id, since a new id would look like a second spend.
    m_consumeResult.error = CodexWebServiceError::transient(QStringLiteral("lost"));
    QCoro::waitFor(m_model->useBankedReset(reset));
    EXPECT_EQ(m_model->bankedResetMessage(),
              QStringLiteral("Could not confirm whether the reset was applied. Trying again will "
                             "safely reuse the same request."));
    EXPECT_FALSE(m_model->isUsingBankedReset());
    QCoro::waitFor(m_model->useBankedReset(reset));
    // Stops the test here if a call is missing, because the next lines index into the list.
    ASSERT_EQ(m_consumeCalls.size(), 2);
    EXPECT_EQ(m_consumeCalls[0].second, m_consumeCalls[1].second);
    // The second half of a recorded call is the request id: 36 characters without lower-case
    // letters.
    EXPECT_EQ(m_consumeCalls[0].second.size(), 36);
    EXPECT_EQ(m_consumeCalls[0].second, m_consumeCalls[0].second.toUpper());

    // NoReset is a refusal, but it is a definite answer, and that closes the pending request: both
    // stored ids go.
    m_consumeResult = codexResetsConsumed(CodexBankedResetConsumeOutcome::NoReset, 0);
    QCoro::waitFor(m_model->useBankedReset(reset));
    EXPECT_FALSE(m_preferences.string(kCodexResetsPendingCredit).has_value());
    EXPECT_FALSE(m_preferences.string(kCodexResetsPendingRequest).has_value());
    QCoro::waitFor(m_model->useBankedReset(reset));
    ASSERT_EQ(m_consumeCalls.size(), 4);
    // Index 3 is the fourth call, the first one after the pending ids were dropped, so it must
    // carry a fresh request id.
    EXPECT_NE(m_consumeCalls[3].second, m_consumeCalls[0].second);
}

TEST_F(CodexVMResetsTest, OnlyAnAvailableResetIsSpent)
{
    CodexBankedReset used = codexResetsAvailable(QStringLiteral("r1"));
    // The status alone decides: the model turns the reset down itself and no request reaches the
    // service.
    used.status = QStringLiteral("used");
    QCoro::waitFor(m_model->useBankedReset(used));
    EXPECT_TRUE(m_consumeCalls.isEmpty());
}

struct CodexResetsOutcomeCase {
    const char* name;
    CodexBankedResetConsumeOutcome outcome;
    int windows;
    const char* message;
    // How many usage fetches must follow the spend.
    size_t usageReads;
};

// Reset and AlreadyRedeemed mean that the usage has changed at the service, so one usage read
// follows. The other two outcomes leave the usage as it was and cause none. The singular "window"
// is used for 1 alone; 0 and 2 take the plural.
const CodexResetsOutcomeCase kCodexResetsOutcomeCases[] = {
    {"OneWindow", CodexBankedResetConsumeOutcome::Reset, 1, "Reset applied to 1 usage window.", 1},
    {"TwoWindows", CodexBankedResetConsumeOutcome::Reset, 2, "Reset applied to 2 usage windows.",
     1},
    {"NoWindow", CodexBankedResetConsumeOutcome::Reset, 0, "Reset applied to 0 usage windows.", 1},
    {"AlreadyRedeemed", CodexBankedResetConsumeOutcome::AlreadyRedeemed, 0,
     "This reset was already applied.", 1},
    {"NothingToReset", CodexBankedResetConsumeOutcome::NothingToReset, 0,
     "Nothing needed resetting, so your banked reset was not used.", 0},
    {"Gone", CodexBankedResetConsumeOutcome::NoReset, 0, "This reset is no longer available.", 0},
};

class CodexVMResetsOutcomeTest : public CodexVMResetsTest,
                                 public ::quillmere::testing::TableRow<CodexResetsOutcomeCase> {};

TABLE_TEST_P(CodexVMResetsOutcomeTest, TheOutcomeStaysOnScreenAfterTheReload)
{
    const CodexResetsOutcomeCase& c = GetParam();
    m_consumeResult = codexResetsConsumed(c.outcome, c.windows);
    // The inventory is loaded again after the spend and comes back empty. That successful load
    // must not wipe the outcome message.
    m_bankedData = codexResetsData(0, {});
    QCoro::waitFor(m_model->useBankedReset(codexResetsAvailable(QStringLiteral("r1"))));
    EXPECT_EQ(m_model->bankedResetMessage(), QString::fromUtf8(c.message));
    EXPECT_EQ(m_webCalls.size(), c.usageReads);
    // The inventory is reloaded once for each outcome, also for those that skip the usage read.
    EXPECT_EQ(m_bankedDataCalls.size(), 1u);
    EXPECT_FALSE(m_model->isUsingBankedReset());
}

INSTANTIATE_TABLE(Cases, CodexVMResetsOutcomeTest, kCodexResetsOutcomeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexVMResetsTest, ASpentResetClearsTheWindowsUntilTheServiceCatchesUp)
{
    m_model->applyLimits(codexVMLimits(60.0, 40.0, 3600.0, 86400.0), false);
    m_consumeResult = codexResetsConsumed(CodexBankedResetConsumeOutcome::Reset, 2);
    // The service still reports the old figures for the same windows.
    m_webResults.push_back(codexVMWebOk(codexVMLimits(60.0, 40.0, 3600.0, 86400.0), m_credentials));
    QCoro::waitFor(m_model->useBankedReset(codexResetsAvailable(QStringLiteral("r1"))));
    // The fetch that follows the spend brings 60 and 40 again, yet both windows read 0 because the
    // override hides figures from before the reset.
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 0.0);
    EXPECT_EQ(m_model->rateLimits().secondary.rawUsedPercent, 0.0);
    EXPECT_TRUE(m_model->bankedResetOverride().has_value());
    // Ten minutes on, the override has run out and the service's reading stands.
    m_clock.advance(601.0);
    // These are the same figures that were hidden before, so the change from 0 to 60 comes from
    // the override's end and not from new data.
    m_model->applyLimits(codexVMLimits(60.0, 40.0, 3600.0, 86400.0), false);
    EXPECT_EQ(m_model->rateLimits().primary.rawUsedPercent, 60.0);
    EXPECT_FALSE(m_model->bankedResetOverride().has_value());
}

// ---- Announcements ------------------------------------------------------------------------

TEST_F(CodexVMResetsTest, AnnouncementsOfflineSayWhyWhenNoneAreShown)
{
    // With the network gone for 60 s no request is made, and the message names the outage as the
    // reason.
    m_offlineSince = base::Instant{kCodexVMStart - 60.0};
    QCoro::waitFor(m_model->loadGlobalResetAnnouncements(false));
    EXPECT_EQ(m_model->globalResetMessage(),
              QStringLiteral("Global reset announcements are unavailable while offline."));
    EXPECT_TRUE(m_announcementCalls.isEmpty());
    // At 200 s into the outage the forced load does go out, and the recorded true is the flag it
    // was called with. Its failure gives the general message instead of the offline one.
    m_offlineSince = base::Instant{kCodexVMStart - 200.0};
    m_announcements.error = CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed);
    QCoro::waitFor(m_model->loadGlobalResetAnnouncements(true));
    EXPECT_EQ(m_announcementCalls, QList<bool>{true});
    EXPECT_EQ(m_model->globalResetMessage(),
              QStringLiteral("Could not load global reset announcements."));
}

TEST_F(CodexVMResetsTest, AnEarlyDropAsksForAnnouncementsUnlessAResetWasSpent)
{
    m_announcements.value = QList<CodexGlobalResetAnnouncement>{};
    m_model->applyLimits(codexVMLimits(50.0, 40.0, 3600.0, 86400.0), true);
    // Usage falls from 50 to 2 % and the reset moves 18000 s later, although the old window still
    // had 3600 s to run. Such an early drop hints at a reset for everybody, so the announcements
    // are asked for once.
    m_model->applyLimits(codexVMLimits(2.0, 40.0, 3600.0 + 18000.0, 86400.0), true);
    settle();
    EXPECT_EQ(m_quotaResetCalls, 1);

    CodexRateLimits counted = codexVMLimits(50.0, 40.0, 3600.0, 86400.0);
    counted.bankedResetCount = 2;
    m_model->applyLimits(counted, true);
    CodexRateLimits dropped = codexVMLimits(2.0, 40.0, 3600.0 + 18000.0, 86400.0);
    // The same drop, but the banked count falls from 2 to 1 with it. The spent reset explains the
    // drop, so the number of calls stays at 1.
    dropped.bankedResetCount = 1;
    m_model->applyLimits(dropped, true);
    settle();
    EXPECT_EQ(m_quotaResetCalls, 1);
}

// ---- Summary from readings ----------------------------------------------------------------

TEST_F(CodexVMResetsTest, ACountWithoutRowsKeepsTheCachedList)
{
    m_bankedData = codexResetsData(3, {codexResetsAvailable(QStringLiteral("r1"))});
    QCoro::waitFor(m_model->loadBankedResets(true));
    // This reading carries a count and no rows. The count goes from 3 to 2 while the single cached
    // row stays.
    CodexRateLimits reading = codexVMLimits(10.0, 10.0, 3600.0, 86400.0);
    reading.bankedResetCount = 2;
    m_model->applyLimits(reading, false);
    EXPECT_EQ(m_model->bankedResetInventory().availableCount, 2);
    EXPECT_EQ(m_model->bankedResetInventory().resets.size(), 1);
    // The count changed: the next load is not held back by the spacing.
    QCoro::waitFor(m_model->loadBankedResets(false));
    EXPECT_EQ(m_bankedDataCalls.size(), 2u);
}

TEST_F(CodexVMResetsTest, SignOutForgetsTheBankedResets)
{
    m_bankedData = codexResetsData(1, {codexResetsAvailable(QStringLiteral("r1"))});
    QCoro::waitFor(m_model->loadBankedResets(true));
    // Calls the clearing step directly. Both the inventory and the history must go, so that
    // nothing is left to show for the next account.
    m_model->resetBankedResetState();
    EXPECT_EQ(m_model->bankedResetInventory(), CodexBankedResetInventory::empty());
    EXPECT_FALSE(m_model->bankedResetHistory().has_value());
}

// ---- Expiry notices -----------------------------------------------------------------------

TEST_F(CodexVMResetsTest, AFetchedResetGetsItsExpiryNotice)
{
    CodexBankedReset expiring = codexResetsAvailable(QStringLiteral("r1"));
    // Three days ahead of the clock. Without an expiry date there would be nothing to announce.
    expiring.expiresAt = base::Instant{kCodexVMStart + 3.0 * 86400.0};
    m_bankedData = codexResetsData(1, {expiring});
    QCoro::waitFor(m_model->loadBankedResets(true));
    settle();
    // One entry must exist first, or the empty ledger further down would prove nothing about
    // withdrawal.
    ASSERT_EQ(m_expiryNotifier.ledger().size(), 1);
    // Turning the notices off withdraws them.
    m_model->setNotifyBankedResetExpiry(false);
    settle();
    EXPECT_TRUE(m_expiryNotifier.ledger().isEmpty());
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.codex.notifyBankedResetExpiry")), false);
}

TEST_F(CodexVMResetsTest, ANewCountFetchesTheInventoryOnce)
{
    m_bankedData = codexResetsData(1, {codexResetsAvailable(QStringLiteral("r1"))});
    QCoro::waitFor(m_model->loadBankedResets(true));
    // The model asks for this inventory by itself when a reading's count differs from the one it
    // holds, here 3 against 1. It is recorded apart from the loads that loadBankedResets makes.
    m_bankedInventory.value = CodexBankedResetInventory{3, {}};
    CodexRateLimits reading = codexVMLimits(10.0, 10.0, 3600.0, 86400.0);
    reading.bankedResetCount = 3;
    m_model->applyLimits(reading, false);
    settle();
    // The same count again is no news, so the number of fetches must stay at one.
    m_model->applyLimits(reading, false);
    settle();
    EXPECT_EQ(m_bankedInventoryCalls.size(), 1u);
    EXPECT_EQ(m_model->bankedResetInventory().availableCount, 3);
}

} // namespace
} // namespace quillmere::providers::codex
