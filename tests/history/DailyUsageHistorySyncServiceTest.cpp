/*
 * Checks how computers share their daily histories through a cloud key-value store, with a
 * temporary folder in place of the real one. A test first writes another computer's record to the
 * store or a history file to the local folder, then builds the service and calls evaluate, which
 * pulls what may be merged and publishes this computer's own record. Results are read back from
 * the history files on disk and from the published envelope, not from the service's memory alone.
 * The order matters: records, files and the service's callbacks must be in place before evaluate,
 * because it acts on them at once.
 */
#include "history/DailyUsageHistorySyncService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "system/CloudFolderEntries.h"
#include "system/CloudKeyValueStore.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::history {
namespace {

// 2025-03-04T12:00:00Z
const base::Instant kNow{1'741'089'600.0};
// This computer's machine ID. It ends the key of the record that the service publishes, so the
// tests can find that record and can write one that looks like its own.
const QString kOwnID = QStringLiteral("11111111-2222-3333-4444-555555555555");

// Counts back from kNow in UTC, and a negative number goes forward: 1 is 3 March, 0 is 4 March and
// -1 is 5 March. The peak also becomes the last percent, so a row that changes one of them leaves
// the other plausible.
DailyUsageEntry quotaDay(int daysBack, double peak)
{
    DailyUsageEntry entry;
    entry.date = base::Calendar::utc().dayKey(kNow - daysBack * 86400.0);
    entry.measurement = DailyUsageMeasurement::QuotaContribution;
    entry.peakPercent = peak;
    entry.lastPercent = peak;
    return entry;
}

class DailyUsageHistorySyncServiceTest : public ::testing::Test {
protected:
    DailyUsageHistorySyncServiceTest()
    {
        // Seeds the machine ID and the sync preference before a test builds a service, so the
        // service finds sync turned on and publishes under kOwnID.
        m_preferences.setString(QStringLiteral("QM.fallbackMachineId"), kOwnID);
        m_preferences.setBool(QStringLiteral("QM.pro.iCloudDataSyncEnabled"), true);
        m_store.setFolder(m_syncFolder.path());
    }

    // Hands out pointers to the fixture's members, so a service must not outlive the fixture. The
    // tests keep it as a local variable, which is destroyed first.
    DailyUsageHistorySyncService::Environment environment()
    {
        return {
            &m_store, &m_preferences, &m_clock, m_historyFolder.path(), base::Calendar::utc(), [] {
                return QStringLiteral("desk");
            }};
    }

    // Writes a record just as another computer would leave it, under the shared key prefix
    // followed by that machine's ID. Passing no accounts means that the record names none. Call it
    // before evaluate so that the first pull sees it.
    void publishOther(const QString& machine, const QMap<QString, QList<DailyUsageEntry>>& days,
                      std::optional<QMap<QString, QString>> accounts, qint64 version = 1)
    {
        DailyUsageHistorySyncService::Envelope envelope;
        envelope.schemaVersion = version;
        envelope.machineID = machine;
        envelope.writtenAt = kNow;
        envelope.histories = days;
        envelope.machineLabel = QStringLiteral("laptop");
        envelope.accounts = std::move(accounts);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // carry on without the record.
        ASSERT_TRUE(
            m_store
                .setData(QStringLiteral("QM.daily-history.v1.") + machine, *envelope.toJsonBytes())
                .isOk());
    }

    // Reads the files again on every call, so it shows what was really saved. A key without a
    // stored history gives an empty list.
    QList<DailyUsageEntry> localDays(const QString& key)
    {
        return DailyUsageHistory::loadAllStored(m_historyFolder.path()).value(key);
    }

    // Members are built in this order and destroyed in reverse. The home folder has to come before
    // the preferences, whose path is taken from it, and the folders outlast the store and
    // preferences that use them.
    QTemporaryDir m_home;
    QTemporaryDir m_syncFolder;
    QTemporaryDir m_historyFolder;
    base::ManualClock m_clock{kNow};
    base::Preferences m_preferences{m_home.filePath(QStringLiteral("preferences.json"))};
    system::CloudKeyValueStore m_store;
};

// One history out of four may merge. Claude names a different account from the local one, gemini
// sits in a record with schema version 2, and codex sits in a record under this computer's own ID.
// Cursor has no account named on either side and so is taken.
TEST_F(DailyUsageHistorySyncServiceTest, MergesOnlyTheSameAccountsDays)
{
    publishOther(
        QStringLiteral("OTHER"),
        {{QStringLiteral("claude"), {quotaDay(1, 30)}},
         {QStringLiteral("cursor"), {quotaDay(1, 20)}}},
        QMap<QString, QString>{{QStringLiteral("claude"), QStringLiteral("someone-else")}});
    publishOther(QStringLiteral("NEWER"), {{QStringLiteral("gemini"), {quotaDay(1, 5)}}}, {}, 2);
    publishOther(kOwnID, {{QStringLiteral("codex"), {quotaDay(1, 5)}}}, {});

    DailyUsageHistorySyncService service(environment());
    service.accountTags = [] {
        return QMap<QString, DailyUsageHistory::AccountTag>{
            {QStringLiteral("claude"), DailyUsageHistory::AccountTag::known(QStringLiteral("me"))}};
    };
    service.evaluate();
    ASSERT_TRUE(service.isActive());
    EXPECT_TRUE(localDays(QStringLiteral("claude")).isEmpty());
    EXPECT_TRUE(localDays(QStringLiteral("gemini")).isEmpty());
    EXPECT_TRUE(localDays(QStringLiteral("codex")).isEmpty());
    // value(0) gives a default entry when the list is empty, so a missing merge fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(localDays(QStringLiteral("cursor")).value(0).peakPercent, 20);
    // A contributor is the other computer's label together with the time at which it wrote its
    // record, not the time of the pull.
    EXPECT_EQ(service.contributorsByKey().value(QStringLiteral("cursor")),
              (QList<DailyUsageHistorySyncService::Contributor>{{QStringLiteral("laptop"), kNow}}));
}

TEST_F(DailyUsageHistorySyncServiceTest, AnUnchangedRecordIsNotRewritten)
{
    DailyUsageHistorySyncService service(environment());
    // Loading a key with no file yet gives an empty history that is already tied to the key and
    // folder, so filling its entries and saving is enough to create the file.
    DailyUsageHistory days =
        DailyUsageHistory::load(QStringLiteral("zai"), DailyUsageMeasurement::QuotaContribution,
                                kNow, m_historyFolder.path(), base::Calendar::utc());
    days.entries = {quotaDay(0, 12)};
    ASSERT_TRUE(days.save(false));
    service.evaluate();
    const QString key = QStringLiteral("QM.daily-history.v1.") + kOwnID;
    const auto first = DailyUsageHistorySyncService::Envelope::fromJsonBytes(*m_store.data(key));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->histories.value(QStringLiteral("zai")), days.entries);
    // Time must move on here; with the clock standing still, a rewritten record would carry the
    // same writtenAt and the test could not tell.
    m_clock.advance(1000);
    service.flushPending();
    const auto second = DailyUsageHistorySyncService::Envelope::fromJsonBytes(*m_store.data(key));
    EXPECT_EQ(second->writtenAt, first->writtenAt);
    // A push that finds nothing to change still counts as a push, so this time moves on by 1000
    // seconds while the record keeps its old one.
    EXPECT_EQ(service.lastPushAt(), kNow + 1000);
}

// Takes the store, folders and clock from the first base and the table row from the second, so
// each row runs with fresh folders.
class DailyHistorySyncSaveNoticeTest
    : public DailyUsageHistorySyncServiceTest,
      public ::quillmere::testing::TableRow<::quillmere::testing::SaveNoticeCase> {};

// Each push of a changed history tries again, and the store looks at its folder again in
// between: a record that cannot be written is said once for each cause, as the storage notice
// says the file, and again after a good write.
TABLE_TEST_P(DailyHistorySyncSaveNoticeTest, SaysAFailedWriteOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    DailyUsageHistorySyncService service(environment());
    service.evaluate();
    ASSERT_TRUE(service.isActive());
    // The file in which the store keeps this computer's record. The steps act on this path, so it
    // has to be worked out with the store's own naming function.
    const QString path = QDir(m_store.folder())
                             .filePath(system::cloudfolder::fileNameForKey(
                                 QStringLiteral("QM.daily-history.v1.") + kOwnID));
    const platform::LogCapture log("quillmere.history.sync");
    DailyUsageHistory days =
        DailyUsageHistory::load(QStringLiteral("zai"), DailyUsageMeasurement::QuotaContribution,
                                kNow, m_historyFolder.path(), base::Calendar::utc());
    double peak = 0;
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [&] {
        // The peak goes up by one on each call because an unchanged record is not rewritten, and a
        // push without a write could not fail or recover.
        days.entries = {quotaDay(0, ++peak)};
        ASSERT_TRUE(days.save(false));
        // Has to come before the push, so that the store has looked at its folder as the last step
        // left it.
        m_store.synchronize();
        service.flushPending();
    }));
    const QStringList expected =
        ::quillmere::testing::blockedSaveLines(path, c.said, QStringLiteral("daily history: %1"));
    QStringList warned;
    for (const platform::LogCapture::Entry& entry : log.entries()) {
        // Other message types are left out; the warnings keep their order, so the comparison
        // checks both how often and when each cause is said.
        if (entry.type == QtWarningMsg) {
            warned.append(entry.message);
        }
    }
    EXPECT_EQ(warned, expected);
}

INSTANTIATE_TABLE(Cases, DailyHistorySyncSaveNoticeTest,
                  ::quillmere::testing::kFolderKeptSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DailyUsageHistorySyncServiceTest, TheEnvelopeIsTrimmedToFitItsLimit)
{
    DailyUsageHistorySyncService service(environment());
    QMap<QString, QList<DailyUsageEntry>> histories;
    // Builds 800 days in all, more than the envelope can hold, so the encoder has to trim.
    for (int history = 0; history < 4; ++history) {
        QList<DailyUsageEntry>& entries = histories[QStringLiteral("tool%1").arg(history)];
        for (int day = 0; day < 200; ++day) {
            entries.append(quotaDay(day, day % 50));
        }
    }
    const std::optional<QByteArray> bytes = service.encodeEnvelope(kOwnID, histories, {});
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->size(), DailyUsageHistorySyncService::kMaximumEnvelopeBytes);
    const auto envelope = DailyUsageHistorySyncService::Envelope::fromJsonBytes(*bytes);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->histories.size(), 4); // days are dropped, never histories
    const QList<DailyUsageEntry> kept = envelope->histories.value(QStringLiteral("tool0"));
    EXPECT_LT(kept.size(), 200);
    // The entries went in newest first, yet today's is expected last, so the kept days come out
    // oldest first and the trimming takes the older ones.
    EXPECT_EQ(kept.last().date, quotaDay(0, 0).date); // the latest days stay

    // Raises the count to 200 histories. Since whole histories are not dropped to save space,
    // trimming days can no longer make this fit, and the encoder must give no result.
    for (int history = 4; history < 200; ++history) {
        histories.insert(QStringLiteral("tool%1").arg(history),
                         histories.value(QStringLiteral("tool0")));
    }
    EXPECT_FALSE(service.encodeEnvelope(kOwnID, histories, {}));
}

// ---- Which accounts' histories join this computer's ----------------------------------------

const QString kLocalCodexAccount = QStringLiteral("codex:aaaa");

// Adds a known set of local accounts to the base fixture, so the tests can tell which histories
// belong on this computer.
class DailyHistorySlotsTest : public DailyUsageHistorySyncServiceTest {
protected:
    // This computer: Claude, Codex signed in to kLocalCodexAccount, and an extra Codex home.
    void startService(DailyUsageHistorySyncService& service)
    {
        // Only codex has a known account; claude is a local slot without a tag. Both callbacks are
        // set before evaluate, as it merges straight away.
        service.accountTags = [] {
            return QMap<QString, DailyUsageHistory::AccountTag>{
                {QStringLiteral("codex"),
                 DailyUsageHistory::AccountTag::known(kLocalCodexAccount)}};
        };
        service.localAccountSlots = [] {
            return std::optional<QSet<QString>>(
                {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("codex-work")});
        };
        service.evaluate();
        ASSERT_TRUE(service.isActive());
    }

    // Empty both when no record was published and when the stored bytes do not decode, so tests
    // that need the content check for a value first.
    std::optional<DailyUsageHistorySyncService::Envelope> ownEnvelope()
    {
        const std::optional<QByteArray> bytes =
            m_store.data(QStringLiteral("QM.daily-history.v1.") + kOwnID);
        return bytes ? DailyUsageHistorySyncService::Envelope::fromJsonBytes(*bytes) : std::nullopt;
    }
};

TEST_F(DailyHistorySlotsTest, AnotherComputersExtraAccountsStayOnThatComputer)
{
    // Only "team" has its account named. It does not look like an extra account by its key, so the
    // claude account beside it is what gives it away.
    publishOther(QStringLiteral("OTHER"),
                 {{QStringLiteral("claude-laptop"), {quotaDay(1, 30)}},
                  {QStringLiteral("codex-home"), {quotaDay(1, 20)}},
                  {QStringLiteral("team"), {quotaDay(1, 10)}},
                  {QStringLiteral("codex-work"), {quotaDay(1, 15)}},
                  {QStringLiteral("gemini"), {quotaDay(1, 5)}}},
                 QMap<QString, QString>{{QStringLiteral("team"), QStringLiteral("claude:x")}});
    DailyUsageHistorySyncService service(environment());
    startService(service);

    // Extra accounts this computer lacks, by name form or by a named account, are left out.
    EXPECT_TRUE(localDays(QStringLiteral("claude-laptop")).isEmpty());
    EXPECT_TRUE(localDays(QStringLiteral("codex-home")).isEmpty());
    EXPECT_TRUE(localDays(QStringLiteral("team")).isEmpty());
    // The service also reports the slots that it left out, and not just skips them.
    EXPECT_EQ(service.foreignSlots(),
              (QSet<QString>{QStringLiteral("claude-laptop"), QStringLiteral("codex-home"),
                             QStringLiteral("team")}));
    // An extra account this computer has, and another tool's history, merge.
    EXPECT_EQ(localDays(QStringLiteral("codex-work")).value(0).peakPercent, 15);
    EXPECT_EQ(localDays(QStringLiteral("gemini")).value(0).peakPercent, 5);

    const std::optional<DailyUsageHistorySyncService::Envelope> published = ownEnvelope();
    ASSERT_TRUE(published);
    // The two merged histories are now local files, so they go into this computer's own record as
    // well. The keys come sorted from the map.
    EXPECT_EQ(published->histories.keys(),
              (QStringList{QStringLiteral("codex-work"), QStringLiteral("gemini")}));
}

// A file on disk is not enough to be published: its slot must belong to this computer. As this is
// the only file, no record is written at all.
TEST_F(DailyHistorySlotsTest, AForeignHistoryFileLeftFromBeforeIsNotPublishedAgain)
{
    DailyUsageHistory leftOver = DailyUsageHistory::load(
        QStringLiteral("codex-home"), DailyUsageMeasurement::QuotaContribution, kNow,
        m_historyFolder.path(), base::Calendar::utc());
    leftOver.entries = {quotaDay(2, 8)};
    ASSERT_TRUE(leftOver.save(false));
    DailyUsageHistorySyncService service(environment());
    startService(service);
    EXPECT_FALSE(ownEnvelope()); // nothing of its own to publish
}

// ---- Only our accounts' and tools' histories become files here -----------------------------

struct HistoryKeyCase {
    const char* name;
    const char* key;
    bool keptHereBefore; // this computer already keeps a history under the key
    bool merges;         // the other computer's day joins this one's, which publishes the history
};

// A tool's plain key merges with no file here. A cursor key with a suffix or an antigravity family
// merges only if this computer already keeps it, so another computer can't add one. Having a file
// does not help a malformed key: "cursor-0A1B2C3D" differs from the accepted one only in its
// capitals. A key like "../../../x" would point out of the history folder if it became a file
// name.
const HistoryKeyCase kHistoryKeyCases[] = {
    {"AToolsOwn", "cursor", false, true},
    {"AGenericToolsOwn", "zai", false, true},
    {"AnAddedCursorAccountKeptHere", "cursor-0a1b2c3d", true, true},
    {"AnAddedCursorAccountNotKeptHere", "cursor-0a1b2c3d", false, false},
    {"AnAntigravityFamilyKeptHere", "antigravity-claude-and-gpt-weekly", true, true},
    {"AnAntigravityFamilyNotKeptHere", "antigravity-gemini", false, false},
    {"AnAntigravityKeyNoFamilyHas", "antigravity-Gemini", true, false},
    {"ACursorKeyOfNoAccount", "cursor-0A1B2C3D", true, false},
    {"NoToolsKey", "x1", false, false},
    {"ACapitalisedToolName", "Cursor", false, false},
    {"APath", "../../../x", false, false},
};

class DailyHistoryKeyTest : public DailyHistorySlotsTest,
                            public ::testing::WithParamInterface<HistoryKeyCase> {};

TEST_P(DailyHistoryKeyTest, MergesOnlyKeysOfOurTools)
{
    const QString key = QString::fromUtf8(GetParam().key);
    if (GetParam().keptHereBefore) {
        DailyUsageHistory kept =
            DailyUsageHistory::load(key, DailyUsageMeasurement::QuotaContribution, kNow,
                                    m_historyFolder.path(), base::Calendar::utc());
        // Two days back, while the other computer's day is one day back, so a merge adds a second
        // entry instead of changing this one.
        kept.entries = {quotaDay(2, 8)};
        ASSERT_TRUE(kept.save(false));
    }
    publishOther(QStringLiteral("OTHER"), {{key, {quotaDay(1, 30)}}}, std::nullopt);
    DailyUsageHistorySyncService service(environment());
    startService(service);

    // A kept key that merges ends with 2 days and a kept key that is refused stays at 1. An unkept
    // key gets 1 day if it merges and none otherwise.
    const int expectedDays = (GetParam().keptHereBefore ? 1 : 0) + (GetParam().merges ? 1 : 0);
    EXPECT_EQ(localDays(key).size(), expectedDays);
    // Refused keys are not listed as foreign slots either; that set is for accounts that belong to
    // another computer.
    EXPECT_FALSE(service.foreignSlots().contains(key));
    const std::optional<DailyUsageHistorySyncService::Envelope> published = ownEnvelope();
    // Tests for a record first, because a refused key may leave nothing to publish, and that
    // counts as not published.
    EXPECT_EQ(published && published->histories.contains(key), GetParam().merges);
}

INSTANTIATE_TEST_SUITE_P(Cases, DailyHistoryKeyTest, ::testing::ValuesIn(kHistoryKeyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DailyHistorySlotsTest, AThousandForeignKeysDoNotStopThisComputerPublishing)
{
    QMap<QString, QList<DailyUsageEntry>> hostile;
    for (int at = 0; at < 1500; ++at) {
        // Makes the keys x0 to x1499, none of which belongs to a tool, so the pull must turn down
        // the whole record's histories.
        hostile.insert(QStringLiteral("x%1").arg(at), {quotaDay(1, 30)});
    }
    publishOther(QStringLiteral("HOSTILE"), hostile, std::nullopt);
    // Files an older version made from such keys are not sent on either.
    DailyUsageHistory leftOver =
        DailyUsageHistory::load(QStringLiteral("x1"), DailyUsageMeasurement::QuotaContribution,
                                kNow, m_historyFolder.path(), base::Calendar::utc());
    // Uses x1, which is also among the incoming keys, so the check covers a key that has both a
    // local file and a remote history.
    leftOver.entries = {quotaDay(2, 8)};
    ASSERT_TRUE(leftOver.save(false));
    DailyUsageHistory own =
        DailyUsageHistory::load(QStringLiteral("claude"), DailyUsageMeasurement::QuotaContribution,
                                kNow, m_historyFolder.path(), base::Calendar::utc());
    own.entries = {quotaDay(0, 12)};
    ASSERT_TRUE(own.save(false));

    DailyUsageHistorySyncService service(environment());
    startService(service);
    // Just the two files saved above may exist. The x1 file stays on disk but is missing from the
    // published record below.
    EXPECT_EQ(DailyUsageHistory::loadAllStored(m_historyFolder.path()).keys(),
              (QStringList{QStringLiteral("claude"), QStringLiteral("x1")}));
    const std::optional<DailyUsageHistorySyncService::Envelope> published = ownEnvelope();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->histories.keys(), QStringList{QStringLiteral("claude")});
}

struct CodexAccountMergeCase {
    const char* name;
    std::optional<QString> remoteAccount; // what the other computer names for "codex"
    std::optional<double> mergedPeak;     // the local day's peak after the pull
};

// The local day has a peak of 12 and the remote one 30, so 30 shows a merge and 12 shows that the
// day was left alone. A record that names no account is kept apart too, because the local account
// is known. kLocalCodexAccount has to be declared above this table, as globals in a file are
// initialised from top to bottom.
const CodexAccountMergeCase kCodexAccountMergeCases[] = {
    {"SameAccountMerges", kLocalCodexAccount, 30.0},
    {"AnotherAccountStaysApart", QStringLiteral("codex:bbbb"), 12.0},
    {"AnUnnamedAccountStaysApart", std::nullopt, 12.0},
};

class DailyHistoryCodexAccountTest : public DailyHistorySlotsTest,
                                     public ::testing::WithParamInterface<CodexAccountMergeCase> {};

TEST_P(DailyHistoryCodexAccountTest, MergesTheCodexDayOnlyForTheSameAccount)
{
    DailyUsageHistory local =
        DailyUsageHistory::load(QStringLiteral("codex"), DailyUsageMeasurement::QuotaContribution,
                                kNow, m_historyFolder.path(), base::Calendar::utc());
    // Same date as the remote day, so there is one entry whether or not they merge, and only its
    // peak tells the outcome.
    local.entries = {quotaDay(1, 12)};
    ASSERT_TRUE(local.save(false));
    std::optional<QMap<QString, QString>> accounts;
    // Without a remote account the map stays unset, which is not the same as a map that is present
    // but empty.
    if (GetParam().remoteAccount) {
        accounts = QMap<QString, QString>{{QStringLiteral("codex"), *GetParam().remoteAccount}};
    }
    publishOther(QStringLiteral("OTHER"), {{QStringLiteral("codex"), {quotaDay(1, 30)}}}, accounts);

    DailyUsageHistorySyncService service(environment());
    startService(service);
    const QList<DailyUsageEntry> days = localDays(QStringLiteral("codex"));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].peakPercent, GetParam().mergedPeak);
    // The published record names the local account in all three cases, so that other computers can
    // make the same comparison.
    EXPECT_EQ(ownEnvelope()->accounts,
              (QMap<QString, QString>{{QStringLiteral("codex"), kLocalCodexAccount}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DailyHistoryCodexAccountTest,
                         ::testing::ValuesIn(kCodexAccountMergeCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Days another computer sends are range-checked --------------------------------------------

struct ImplausibleDayCase {
    const char* name;
    DailyUsageEntry day;
};

// Works on its own copy and changes it through the callback, so a row can spoil one field of an
// otherwise good day.
DailyUsageEntry withDay(DailyUsageEntry entry, const std::function<void(DailyUsageEntry&)>& change)
{
    change(entry);
    return entry;
}

// Each row has a single fault, so a missing check shows up as one failing case. 1e308 is finite,
// so only a range check catches it, and 100.5 sits just above the limit. The date in
// DayAfterTomorrow is 6 March, one day past the latest that is accepted.
const ImplausibleDayCase kImplausibleDayCases[] = {
    {"HugePeak", withDay(quotaDay(1, 10), [](auto& e) { e.peakPercent = 1e308; })},
    {"NegativeLastPercent", withDay(quotaDay(1, 10), [](auto& e) { e.lastPercent = -50; })},
    {"PeakOver100", withDay(quotaDay(1, 10), [](auto& e) { e.peakPercent = 100.5; })},
    {"DayAfterTomorrow", quotaDay(-2, 10)},
    {"FarFutureDay",
     withDay(quotaDay(1, 10), [](auto& e) { e.date = QStringLiteral("2999-01-01"); })},
    {"DateThatDoesNotParse",
     withDay(quotaDay(1, 10), [](auto& e) { e.date = QStringLiteral("x"); })},
    {"StretchOver100", withDay(quotaDay(1, 10),
                               [](auto& e) {
                                   // The stretch starts on 3 March, the entry's own date, and ends
                                   // 400 seconds later, so its times are plausible and the 400
                                   // percent is all that can get it dropped.
                                   e.stretches = {{QStringLiteral("abcd1234"), kNow - 86400.0,
                                                   kNow - 86000.0, 10, 400, std::nullopt}};
                               })},
    {"NegativeCompletedUsage", withDay(quotaDay(1, 10), [](auto& e) { e.completedUsage = -1; })},
};

class ImplausibleDayTest : public DailyUsageHistorySyncServiceTest,
                           public ::testing::WithParamInterface<ImplausibleDayCase> {};

// The range check works day by day: an implausible entry is dropped while its neighbour in the
// same history still merges. No accounts are named on either side, so nothing else holds the
// history back.
TEST_P(ImplausibleDayTest, IsDroppedWhileTheGoodDaysMerge)
{
    publishOther(QStringLiteral("OTHER"),
                 {{QStringLiteral("claude"), {GetParam().day, quotaDay(3, 25)}}}, std::nullopt);
    DailyUsageHistorySyncService service(environment());
    service.evaluate();
    const QList<DailyUsageEntry> days = localDays(QStringLiteral("claude"));
    ASSERT_EQ(days.size(), 1);
    // Checks the date as well as the count, since one remaining day could also be the wrong one.
    EXPECT_EQ(days[0].date, quotaDay(3, 25).date);
    EXPECT_EQ(days[0].peakPercent, 25);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImplausibleDayTest, ::testing::ValuesIn(kImplausibleDayCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The accepted side of the limits: -1 gives 5 March with a full 100, and 1 gives 3 March with 0.
// Tightening a comparison by mistake would lose one of the two days.
TEST_F(DailyUsageHistorySyncServiceTest, TomorrowAndFullPercentsStillMerge)
{
    // A computer a time zone ahead is already in tomorrow; 0 and 100 are in range.
    publishOther(QStringLiteral("OTHER"),
                 {{QStringLiteral("claude"), {quotaDay(-1, 100), quotaDay(1, 0)}}}, std::nullopt);
    DailyUsageHistorySyncService service(environment());
    service.evaluate();
    EXPECT_EQ(localDays(QStringLiteral("claude")).size(), 2);
}

// Removes the key that the fixture set instead of writing false, so it is the default for a
// missing preference that must keep sync off.
TEST_F(DailyUsageHistorySyncServiceTest, StaysOffWithoutThePreference)
{
    m_preferences.remove(QStringLiteral("QM.pro.iCloudDataSyncEnabled"));
    DailyUsageHistorySyncService service(environment());
    service.evaluate();
    EXPECT_FALSE(service.isActive());
}

} // namespace
} // namespace quillmere::history
