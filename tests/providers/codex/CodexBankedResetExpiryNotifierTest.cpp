/*
 * Checks when notices about expiring banked resets are added, kept, replaced and withdrawn. A
 * typical test hands resets to the notifier through pass(), then looks at places that have to
 * agree: the requests given to the recording centre, those still pending or shown in it, and the
 * notifier's ledger of expiry times by notification id. The ledger is also kept in a cache file,
 * so some tests rebuild the notifier or read that file to see what outlives it. Time comes from a
 * manual clock, and reset expiries are counted from its starting point. Some later tests feed the
 * notifier from the banked-reset cache instead.
 */
#include "providers/codex/CodexBankedResetExpiryNotifier.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "platform/LogCapture.h"
#include "providers/codex/CodexBankedResetCache.h"
#include "providers/codex/CodexLimitRecords.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/RecordingNotificationCenter.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::codex {
namespace {

using system::NotificationRequest;

// The clock's start, in seconds since 1970. It is fixed so that remaining times and the ledger's
// stored numbers can be written out exactly.
constexpr double kExpiryNow = 1'800'000'000.0;
// These ids belong to resets r1 and r2 in scope acct. The last part is 20 hex digits derived from
// the reset id alone, so r1 in another scope ends in the same digits.
const QString kR1Id = QStringLiteral("qm.codex.banked-reset-expiry.acct.82f3e9c695dc6b8d1b11");
const QString kR2Id = QStringLiteral("qm.codex.banked-reset-expiry.acct.db77fd01af957221a498");
const QString kScheduledBody =
    QStringLiteral("A banked reset expires in 24 hours. Open Codex if you want to use it.");

// expiresIn counts from kExpiryNow and not from the clock's present time, so the same call made
// after advance() still describes the same expiry. Without a value the reset has no expiry at all.
CodexBankedReset expiryReset(const QString& id, std::optional<double> expiresIn,
                             const QString& status = QStringLiteral("available"))
{
    CodexBankedReset reset;
    reset.id = id;
    reset.resetType = QStringLiteral("weekly");
    reset.status = status;
    reset.grantedAt = base::Instant{kExpiryNow - 1000};
    if (expiresIn) {
        reset.expiresAt = base::Instant{kExpiryNow + *expiresIn};
    }
    return reset;
}

// Keeps the order of the requests, so a comparison with a list checks the order too.
QStringList identifiersOf(const QList<NotificationRequest>& requests)
{
    QStringList identifiers;
    for (const NotificationRequest& request : requests) {
        identifiers.append(request.identifier);
    }
    return identifiers;
}

// Members are built in the order declared, and m_notifier comes last: when the constructor body
// calls remake(), the home, clock and centre are ready, and at the end the notifier goes before
// the things it refers to.
class CodexBankedResetExpiryNotifierTest : public ::testing::Test {
protected:
    CodexBankedResetExpiryNotifierTest() { remake(); }

    // A new notifier has to take its ledger from the file, so this stands for a restart of the
    // program. The centre and its notices stay as they were.
    void remake()
    {
        m_notifier =
            std::make_unique<CodexBankedResetExpiryNotifier>(m_clock, [this] { return &m_center; });
    }
    // Waits for the whole schedule() task, so the centre and ledger can be checked as soon as this
    // returns.
    void pass(const QList<CodexBankedReset>& resets, bool enabled = true,
              const QString& scope = QStringLiteral("acct"),
              std::optional<QString> label = std::nullopt)
    {
        QCoro::waitFor(m_notifier->schedule(scope, resets, enabled, label, m_clock.now()));
    }
    // Needs an earlier pass to have written the file, because the read result is dereferenced
    // straight away.
    QJsonObject ledgerFile() const
    {
        return QJsonDocument::fromJson(*core::cache::readCacheFile(QStringLiteral(
                                           "codex-banked-reset-expiry-notifications")))
            .object();
    }

    // Inside quillmere the plain name testing finds quillmere::testing, which is why Google Test's
    // own names are written with a leading ::.
    testing::TempHome m_home;
    base::ManualClock m_clock{base::Instant{kExpiryNow}};
    system::RecordingNotificationCenter m_center{m_clock};
    std::unique_ptr<CodexBankedResetExpiryNotifier> m_notifier;
};

TEST_F(CodexBankedResetExpiryNotifierTest, IdentifierHashesTheResetIdAndKeepsTheScopePlain)
{
    EXPECT_EQ(CodexBankedResetExpiryNotifier::notificationID(QStringLiteral("acct"),
                                                             QStringLiteral("r1")),
              kR1Id);
    EXPECT_EQ(CodexBankedResetExpiryNotifier::notificationID(QStringLiteral("other"),
                                                             QStringLiteral("r1")),
              QStringLiteral("qm.codex.banked-reset-expiry.other.82f3e9c695dc6b8d1b11"));
}

struct ExpiryTimingCase {
    const char* name;
    double expiresIn;
    std::optional<double> firesIn; // none: at once
    const char* body;
};

// A notice is due 86,400 s before expiry. With 86,401 s left that is 1 s ahead; with 86,401.75 s
// it would be 1.75 s ahead and is cut to 1. At exactly 86,400 s there is nothing to wait for, so
// the notice goes out at once and states the time that remains, 1d 0h, where a scheduled one has
// the fixed words 24 hours.
const ExpiryTimingCase kExpiryTimingCases[] = {
    {"HalfAnHourLeft", 1800, std::nullopt,
     "A banked reset expires in 30m. Open Codex if you want to use it."},
    {"ExactlyADayLeft", 86400, std::nullopt,
     "A banked reset expires in 1d 0h. Open Codex if you want to use it."},
    {"ADayAndASecondLeft", 86401, 1.0,
     "A banked reset expires in 24 hours. Open Codex if you want to use it."},
    {"FractionDropped", 86401.75, 1.0,
     "A banked reset expires in 24 hours. Open Codex if you want to use it."},
    {"ThreeDaysLeft", 3 * 86400, 2 * 86400.0,
     "A banked reset expires in 24 hours. Open Codex if you want to use it."},
};

// The fixture already derives from ::testing::Test, so the table row comes in through a second
// base that supplies GetParam().
class CodexBankedResetExpiryTimingTest : public CodexBankedResetExpiryNotifierTest,
                                         public ::quillmere::testing::TableRow<ExpiryTimingCase> {};

TABLE_TEST_P(CodexBankedResetExpiryTimingTest, FiresADayAheadOrAtOnce)
{
    const ExpiryTimingCase& c = GetParam();
    pass({expiryReset(QStringLiteral("r1"), c.expiresIn)});
    ASSERT_EQ(m_center.added().size(), 1);
    const NotificationRequest& request = m_center.added().first();
    EXPECT_EQ(request.identifier, kR1Id);
    EXPECT_EQ(request.title, QStringLiteral("Banked Codex reset expires soon"));
    EXPECT_TRUE(request.playsSound); // the desktop's usual sound
    EXPECT_EQ(request.subtitle, QString());
    EXPECT_EQ(request.body, QString::fromUtf8(c.body));
    if (c.firesIn) {
        EXPECT_EQ(request.deliveryDate, base::Instant{kExpiryNow + *c.firesIn});
    } else {
        // No delivery date means that the notice is to be shown immediately.
        EXPECT_EQ(request.deliveryDate, std::nullopt);
    }
    // The ledger holds the expiry itself, not the delivery time, and keeps its fraction: 86,401.75
    // s stays whole here though the delivery was cut to 1 s.
    EXPECT_EQ(m_notifier->ledger().value(kR1Id), base::Instant{kExpiryNow + c.expiresIn});
}

INSTANTIATE_TABLE(Cases, CodexBankedResetExpiryTimingTest, kExpiryTimingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ExpiryRefusalCase {
    const char* name;
    CodexBankedReset reset;
};

// These resets may not have a notice: an expiry equal to now is already too late, a missing one
// gives no time to count from, and the status has to match available in exactly that case.
const ExpiryRefusalCase kExpiryRefusalCases[] = {
    {"ExpiresNow", expiryReset(QStringLiteral("r1"), 0.0)},
    {"NoExpiry", expiryReset(QStringLiteral("r1"), std::nullopt)},
    {"Used", expiryReset(QStringLiteral("r1"), 3 * 86400.0, QStringLiteral("used"))},
    {"OtherCase", expiryReset(QStringLiteral("r1"), 3 * 86400.0, QStringLiteral("Available"))},
};

class CodexBankedResetExpiryRefusalTest : public CodexBankedResetExpiryNotifierTest,
                                          public ::quillmere::testing::TableRow<ExpiryRefusalCase> {
};

TABLE_TEST_P(CodexBankedResetExpiryRefusalTest, GetsNoNoticeAndLosesAPendingOne)
{
    // A pending notice is set up first, so that the second pass has something to take back.
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)});
    ASSERT_EQ(identifiersOf(m_center.pendingRequests()), QStringList{kR1Id});
    pass({GetParam().reset});
    // added() is a running record, so it still holds the first request after that one was
    // withdrawn.
    EXPECT_EQ(m_center.added().size(), 1);
    EXPECT_TRUE(m_center.pendingRequests().isEmpty());
    EXPECT_FALSE(m_notifier->ledger().contains(kR1Id));
}

INSTANTIATE_TABLE(Cases, CodexBankedResetExpiryRefusalTest, kExpiryRefusalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Permission is asked only when a notice is due; without it nothing is added, while stale
// notices are still withdrawn and the ledger is filtered and written.
struct AuthorizationCase {
    const char* name;
    bool enabled;
    QList<CodexBankedReset> resets;
    bool allowed;
    // How often the permission callback is expected to run.
    int asked;
    // Requests expected from the pass itself, without the stale one put in beforehand.
    int added;
};

// In the last two rows the answer in allowed plays no part: an expiry 60 s ago or a switched-off
// pass leaves no notice due, so the question is not put.
const AuthorizationCase kAuthorizationCases[] = {
    {"AllowedAddsTheNotice", true, {expiryReset(QStringLiteral("r1"), 3 * 86400.0)}, true, 1, 1},
    {"RefusedAddsNothing", true, {expiryReset(QStringLiteral("r1"), 3 * 86400.0)}, false, 1, 0},
    {"NothingDueAsksNothing", true, {expiryReset(QStringLiteral("r1"), -60.0)}, false, 0, 0},
    {"SwitchedOffAsksNothing",
     false,
     {expiryReset(QStringLiteral("r1"), 3 * 86400.0)},
     false,
     0,
     0},
};

class CodexBankedResetExpiryAuthorizationTest
    : public CodexBankedResetExpiryNotifierTest,
      public ::quillmere::testing::TableRow<AuthorizationCase> {};

TABLE_TEST_P(CodexBankedResetExpiryAuthorizationTest, AddsOnlyWithPermission)
{
    const AuthorizationCase& c = GetParam();
    // A notice of a reset that is gone waits in the centre beforehand.
    NotificationRequest stale;
    // The id is in scope acct, the scope of the pass. That lets the pass find the notice although
    // this notifier did not add it and has no ledger entry for it.
    stale.identifier = kR2Id;
    stale.deliveryDate = base::Instant{kExpiryNow + 3600};
    QCoro::waitFor(m_center.add(stale));
    int asked = 0;
    // Replaces the fixture's notifier by one whose permission answer the row controls. asked is
    // captured by reference, so this notifier must not make a pass after the test body has
    // returned.
    m_notifier = std::make_unique<CodexBankedResetExpiryNotifier>(
        m_clock, [this] { return &m_center; },
        [&asked, allowed = c.allowed]() -> QCoro::Task<bool> {
            ++asked;
            co_return allowed;
        });
    pass(c.resets, c.enabled);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(m_center.added().size(), 1 + c.added); // the stale notice was the first
    EXPECT_FALSE(identifiersOf(m_center.pendingRequests()).contains(kR2Id));
    // A refused notice must not be entered in the ledger as if it had been given.
    EXPECT_EQ(m_notifier->ledger().contains(kR1Id), c.added == 1);
    // The file is written in all four rows, even when the ledger is empty.
    EXPECT_TRUE(ledgerFile().value(QStringLiteral("expirationsByNotificationID")).isObject());
}

INSTANTIATE_TABLE(Cases, CodexBankedResetExpiryAuthorizationTest, kAuthorizationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexBankedResetExpiryNotifierTest, SecondPassWithTheSameDataDoesNothing)
{
    // r1 is three days off, so its notice waits; r2 is 600 s off, so its notice is shown at once.
    // The second pass thus meets both kinds of known notice.
    const QList<CodexBankedReset> resets{expiryReset(QStringLiteral("r1"), 3 * 86400.0),
                                         expiryReset(QStringLiteral("r2"), 600.0)};
    pass(resets);
    ASSERT_EQ(m_center.added().size(), 2);
    pass(resets);
    EXPECT_EQ(m_center.added().size(), 2);
    EXPECT_EQ(identifiersOf(m_center.pendingRequests()), QStringList{kR1Id});
    EXPECT_EQ(identifiersOf(m_center.deliveredNotifications()), QStringList{kR2Id});
}

TEST_F(CodexBankedResetExpiryNotifierTest, ImmediateNoticeIsNeverRepeatedAndLeavesAfterExpiry)
{
    pass({expiryReset(QStringLiteral("r1"), 3600.0)});
    // Half of the hour is gone, but the expiry still matches the ledger entry, so the notice
    // counts as given.
    m_clock.advance(1800);
    pass({expiryReset(QStringLiteral("r1"), 3600.0)});
    EXPECT_EQ(m_center.added().size(), 1);
    m_clock.advance(1800); // expiry reached
    pass({expiryReset(QStringLiteral("r1"), 3600.0)});
    EXPECT_EQ(m_center.added().size(), 1);
    // The entry goes at the moment of expiry, which keeps the ledger from filling with resets that
    // are over.
    EXPECT_TRUE(m_notifier->ledger().isEmpty());
}

TEST_F(CodexBankedResetExpiryNotifierTest, ScheduledNoticeThatVanishedIsAddedAgain)
{
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)});
    // Takes the notice away without telling the notifier. The ledger still has r1 with the right
    // expiry, so a scheduled notice must also be pending to count as in place; for one shown at
    // once the ledger entry is enough.
    m_center.removePendingRequests({kR1Id});
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)});
    EXPECT_EQ(m_center.added().size(), 2);
    EXPECT_EQ(identifiersOf(m_center.pendingRequests()), QStringList{kR1Id});
}

TEST_F(CodexBankedResetExpiryNotifierTest, MovedExpiryReplacesTheNotice)
{
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)});
    pass({expiryReset(QStringLiteral("r1"), 5 * 86400.0)});
    ASSERT_EQ(m_center.added().size(), 2);
    // Five days to expiry less one day's lead gives delivery in four days. The id is unchanged, so
    // the new request has to take the place of the old one and not stand beside it.
    EXPECT_EQ(m_center.added().last().deliveryDate, base::Instant{kExpiryNow + 4 * 86400.0});
    ASSERT_EQ(m_center.pendingRequests().size(), 1);
    EXPECT_EQ(m_center.pendingRequests().first().deliveryDate,
              base::Instant{kExpiryNow + 4 * 86400.0});
    EXPECT_EQ(m_notifier->ledger().value(kR1Id), base::Instant{kExpiryNow + 5 * 86400.0});
}

TEST_F(CodexBankedResetExpiryNotifierTest, EmptyListClearsOnlyItsScope)
{
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)});
    // acct-2 begins with acct, so a match on the bare start of the scope would clear both. The
    // whole scope part of the id has to be compared.
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)}, true, QStringLiteral("acct-2"));
    pass({});
    EXPECT_EQ(identifiersOf(m_center.pendingRequests()),
              QStringList{"qm.codex.banked-reset-expiry.acct-2.82f3e9c695dc6b8d1b11"});
    EXPECT_EQ(m_notifier->ledger().keys(),
              QStringList{"qm.codex.banked-reset-expiry.acct-2.82f3e9c695dc6b8d1b11"});
}

TEST_F(CodexBankedResetExpiryNotifierTest, DisabledPassWithdrawsPendingAndShownOfItsScope)
{
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0), expiryReset(QStringLiteral("r2"), 60)});
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)}, true, QStringLiteral("other"));
    // The resets are still valid, but with enabled false they protect nothing: the pending r1 and
    // the shown r2 of acct both go.
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0), expiryReset(QStringLiteral("r2"), 60)},
         false);
    EXPECT_EQ(identifiersOf(m_center.pendingRequests()),
              QStringList{"qm.codex.banked-reset-expiry.other.82f3e9c695dc6b8d1b11"});
    EXPECT_TRUE(m_center.deliveredNotifications().isEmpty());
    EXPECT_EQ(m_notifier->ledger().size(), 1);
    // Two notices for acct and one for other; the disabled pass added none.
    EXPECT_EQ(m_center.added().size(), 3);
}

TEST_F(CodexBankedResetExpiryNotifierTest, WithdrawingAScopeTakesItsPendingNoticesAndRecords)
{
    // r2 expires within the day, so its notice is shown at once and stays shown; r1's waits.
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0), expiryReset(QStringLiteral("r2"), 60)});
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)}, true, QStringLiteral("other"));
    ASSERT_EQ(m_center.deliveredNotifications().size(), 1);
    // Unlike a disabled pass, this leaves a shown notice in place. It removes the scope's pending
    // notices and ledger entries, so r2 stays delivered while its record goes.
    QCoro::waitFor(
        withdrawBankedResetExpiryNotices(m_notifier.get(), QStringLiteral("acct"), m_clock.now()));
    EXPECT_EQ(identifiersOf(m_center.pendingRequests()),
              QStringList{"qm.codex.banked-reset-expiry.other.82f3e9c695dc6b8d1b11"});
    EXPECT_EQ(m_center.deliveredNotifications().size(), 1);
    EXPECT_EQ(m_notifier->ledger().keys(),
              QStringList{"qm.codex.banked-reset-expiry.other.82f3e9c695dc6b8d1b11"});
}

TEST_F(CodexBankedResetExpiryNotifierTest, CancelAllWithdrawsEveryScopeAndEmptiesTheFile)
{
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)});
    pass({expiryReset(QStringLiteral("r2"), 60)}, true, QStringLiteral("other"));
    // With false the call takes no scope: it withdraws the notices of acct and other together,
    // pending and shown alike.
    QCoro::waitFor(m_notifier->loadCachedInventory(false));
    EXPECT_TRUE(m_center.pendingRequests().isEmpty());
    EXPECT_TRUE(m_center.deliveredNotifications().isEmpty());
    EXPECT_TRUE(m_notifier->ledger().isEmpty());
    // The file stays, with an empty object under its key, so a later load finds a well-formed
    // empty ledger.
    EXPECT_EQ(ledgerFile(), QJsonObject({{"expirationsByNotificationID", QJsonObject()}}));
}

struct ExpiryLabelCase {
    const char* name;
    std::optional<QString> label;
    const char* subtitle;
};

// A label equal to Codex, capital C included, is dropped; codex in lower case is kept as a name.
const ExpiryLabelCase kExpiryLabelCases[] = {
    {"Absent", std::nullopt, ""},
    {"PlainCodex", QStringLiteral("Codex"), ""},
    {"LowerCaseCodex", QStringLiteral("codex"), "codex"},
    {"Named", QStringLiteral("Work"), "Work"},
};

class CodexBankedResetExpiryLabelTest : public CodexBankedResetExpiryNotifierTest,
                                        public ::quillmere::testing::TableRow<ExpiryLabelCase> {};

TABLE_TEST_P(CodexBankedResetExpiryLabelTest, LabelOtherThanCodexIsTheSubtitle)
{
    pass({expiryReset(QStringLiteral("r1"), 3 * 86400.0)}, true, QStringLiteral("acct"),
         GetParam().label);
    ASSERT_EQ(m_center.added().size(), 1);
    // QString compares a null and an empty string as equal, so the empty text in a row also
    // matches a subtitle that was never set.
    EXPECT_EQ(m_center.added().first().subtitle, QString::fromUtf8(GetParam().subtitle));
}

INSTANTIATE_TABLE(Cases, CodexBankedResetExpiryLabelTest, kExpiryLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexBankedResetExpiryNotifierTest, LedgerOf129KeepsTheLatest128)
{
    QList<CodexBankedReset> resets;
    for (int i = 0; i < 129; ++i) {
        // Expiries run from 2 days for r-0 to 2 days and 128 s for r-128, so r-0 is the earliest
        // and the one to fall out when the ledger is cut to 128 entries.
        resets.append(expiryReset(QStringLiteral("r-%1").arg(i), 2 * 86400.0 + i));
    }
    pass(resets);
    // The cap is on the ledger and not on the notices, so all 129 are still added.
    EXPECT_EQ(m_center.added().size(), 129);
    EXPECT_EQ(m_notifier->ledger().size(), 128);
    EXPECT_FALSE(m_notifier->ledger().contains(CodexBankedResetExpiryNotifier::notificationID(
        QStringLiteral("acct"), QStringLiteral("r-0"))));
    EXPECT_TRUE(m_notifier->ledger().contains(CodexBankedResetExpiryNotifier::notificationID(
        QStringLiteral("acct"), QStringLiteral("r-1"))));
}

TEST_F(CodexBankedResetExpiryNotifierTest, FailedAddIsNotRecordedAndIsTriedAgain)
{
    // While this is set, adding fails, yet the centre still records the attempt. That is why
    // added() reaches 2 with an empty ledger, and 4 after the second pass.
    m_center.failWith(QStringLiteral("The desktop has no notification service."));
    pass({expiryReset(QStringLiteral("r1"), 600), expiryReset(QStringLiteral("r2"), 3 * 86400.0)});
    EXPECT_EQ(m_center.added().size(), 2);
    EXPECT_TRUE(m_notifier->ledger().isEmpty());
    m_center.failWith({});
    pass({expiryReset(QStringLiteral("r1"), 600), expiryReset(QStringLiteral("r2"), 3 * 86400.0)});
    EXPECT_EQ(m_center.added().size(), 4);
    EXPECT_EQ(m_notifier->ledger().size(), 2);
}

TEST_F(CodexBankedResetExpiryNotifierTest, LedgerSurvivesARestartInSecondsSince2001)
{
    pass({expiryReset(QStringLiteral("r1"), 600)});
    // 1,800,000,600 s since 1970 is 821,693,400 s since 2001.
    EXPECT_EQ(ledgerFile(),
              QJsonObject({{"expirationsByNotificationID", QJsonObject{{kR1Id, 821'693'400.0}}}}));
    // A notice shown at once is not pending any more, so it is the ledger read back from the file
    // that stops a second one.
    remake();
    pass({expiryReset(QStringLiteral("r1"), 600)});
    EXPECT_EQ(m_center.added().size(), 1);
}

struct ExpiryLedgerFileCase {
    const char* name;
    const char* contents;
};

// The rows fail at different depths: no JSON at all, JSON without the expected key, and the key
// with a date of the wrong type.
const ExpiryLedgerFileCase kExpiryLedgerFileCases[] = {
    {"NotJson", "{{"},
    {"KeyMissing", R"({"other":{}})"},
    {"DateAsText", R"({"expirationsByNotificationID":{"qm.x":"soon"}})"},
};

class CodexBankedResetExpiryLedgerFileTest
    : public CodexBankedResetExpiryNotifierTest,
      public ::quillmere::testing::TableRow<ExpiryLedgerFileCase> {};

TABLE_TEST_P(CodexBankedResetExpiryLedgerFileTest, UnreadableLedgerStartsEmpty)
{
    // QFile::open can create the file but not the folders above it.
    ASSERT_TRUE(QDir().mkpath(core::cache::applicationSupportDirectory()));
    QFile file(
        core::cache::cacheFilePath(QStringLiteral("codex-banked-reset-expiry-notifications")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().contents);
    file.close();
    {
        // The ledger is read while the notifier is built, so the capture spans remake() alone. A
        // broken file has to be passed over without a console message.
        const platform::LogCapture console("quillmere.console");
        remake();
        EXPECT_TRUE(console.messages().isEmpty()) << console.messages().join(u'\n').toStdString();
    }
    EXPECT_TRUE(m_notifier->ledger().isEmpty());
    // The empty ledger must still be usable: a due notice goes out as on a first run.
    pass({expiryReset(QStringLiteral("r1"), 600)});
    EXPECT_EQ(m_center.added().size(), 1);
}

INSTANTIATE_TABLE(Cases, CodexBankedResetExpiryLedgerFileTest, kExpiryLedgerFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexBankedResetExpiryNotifierTest, CachedInventoriesAreScheduledWithoutSubtitle)
{
    // Builds one snapshot in the form of the cache file. The reset is written by its own toJson(),
    // so the test need not repeat its field names.
    const auto snapshot = [](const QString& scope, const CodexBankedReset& reset) {
        return QJsonObject{{"scope", scope},
                           {"inventory", QJsonObject{{"availableCount", 1},
                                                     {"resets", QJsonArray{reset.toJson()}}}},
                           {"history", QJsonArray()},
                           {"fetchedAt", 821'693'000.0}};
    };
    core::cache::writeCacheFile(
        QJsonObject{{"snapshots",
                     QJsonArray{snapshot("acct", expiryReset(QStringLiteral("r1"), 600)),
                                snapshot("b", expiryReset(QStringLiteral("r2"), 3 * 86400.0))}}},
        QStringLiteral("codex-banked-reset-data"));
    // Scopes and resets come from the file here, not from pass(). r1 is due at once and r2 in two
    // days, and both requests are added during this call, in the order of the snapshots.
    QCoro::waitFor(m_notifier->loadCachedInventory(true));
    EXPECT_EQ(identifiersOf(m_center.added()),
              (QStringList{kR1Id, "qm.codex.banked-reset-expiry.b.db77fd01af957221a498"}));
    EXPECT_EQ(m_center.added().first().subtitle, QString());
    EXPECT_EQ(m_center.added().last().subtitle, QString());
}

TEST_F(CodexBankedResetExpiryNotifierTest, MissingOrBrokenCacheSchedulesNothing)
{
    // First there is no file, then one with a snapshot whose scope is a number; neither may lead
    // to a notice.
    QCoro::waitFor(m_notifier->loadCachedInventory(true));
    core::cache::writeCacheFile(QJsonObject{{"snapshots", QJsonArray{QJsonObject{{"scope", 5}}}}},
                                QStringLiteral("codex-banked-reset-data"));
    QCoro::waitFor(m_notifier->loadCachedInventory(true));
    EXPECT_TRUE(m_center.added().isEmpty());
}

TEST_F(CodexBankedResetExpiryNotifierTest, ACacheTheBankedResetViewsCannotReadSchedulesNothing)
{
    // Without "fetchedAt" the file is not the banked-reset cache's form, for the views as here.
    const QJsonObject inventory{
        {"availableCount", 1},
        {"resets", QJsonArray{expiryReset(QStringLiteral("r1"), 600).toJson()}}};
    const QJsonObject snapshot{{"scope", "acct"}, {"inventory", inventory}};
    core::cache::writeCacheFile(QJsonObject{{"snapshots", QJsonArray{snapshot}}},
                                QStringLiteral("codex-banked-reset-data"));
    // Holds the cache's own reader to the same refusal, so that the notifier does not announce
    // resets the views cannot show. r1, 600 s from expiry, would otherwise be due at once.
    ASSERT_FALSE(CodexBankedResetCache::cachedSnapshot(QStringLiteral("acct")));
    QCoro::waitFor(m_notifier->loadCachedInventory(true));
    EXPECT_TRUE(m_center.added().isEmpty());
}

TEST_F(CodexBankedResetExpiryNotifierTest, WithoutACenterNothingIsAddedOrRecorded)
{
    // The function may return null when there is no centre. The ledger has to stay empty then,
    // since an entry for a notice due at once would keep later passes from giving it.
    CodexBankedResetExpiryNotifier alone(m_clock, [] { return nullptr; });
    QCoro::waitFor(alone.schedule(QStringLiteral("acct"), {expiryReset(QStringLiteral("r1"), 600)},
                                  true, std::nullopt, m_clock.now()));
    EXPECT_TRUE(alone.ledger().isEmpty());
    EXPECT_TRUE(m_center.added().isEmpty());
}

TEST_F(CodexBankedResetExpiryNotifierTest, SettingReadsOnUnlessSwitchedOff)
{
    const QString key = QStringLiteral("QM.codex.notifyBankedResetExpiry");
    // The shared preferences outlive a single test, so the key is cleared here and again at the
    // end.
    base::Preferences::shared().remove(key);
    EXPECT_TRUE(CodexBankedResetExpiryNotifier::isEnabled());
    // The text no is not a stored false, so the setting stays on; setBool with false is what turns
    // it off.
    base::Preferences::shared().setString(key, QStringLiteral("no"));
    EXPECT_TRUE(CodexBankedResetExpiryNotifier::isEnabled());
    base::Preferences::shared().setBool(key, false);
    EXPECT_FALSE(CodexBankedResetExpiryNotifier::isEnabled());
    base::Preferences::shared().remove(key);
}

} // namespace
} // namespace quillmere::providers::codex
