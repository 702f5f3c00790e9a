#include "sync/MirrorEnvelope.h"

#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudFolderEntries.h"
#include "system/CloudKeyValueStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

const base::Instant kMirrorNow = base::Instant::fromSecondsSince1970(1'800'000'000);

widgets::WidgetToolSnapshot mirrorRecord(const char* tool)
{
    widgets::WidgetToolSnapshot snapshot;
    snapshot.toolID = QString::fromLatin1(tool);
    snapshot.isConnected = true;
    snapshot.usagePercent = 10;
    return snapshot;
}

MirrorEnvelope mirrorEnvelope(const QString& machine, base::Instant pushedAt)
{
    MirrorEnvelope envelope;
    envelope.machineID = machine;
    envelope.machineLabel = QStringLiteral("Studio");
    envelope.pushedAt = pushedAt;
    envelope.payload.updatedAt = pushedAt;
    envelope.payload.tools = {mirrorRecord("claude")};
    envelope.payload.enabledToolIDs = {QStringLiteral("claude")};
    return envelope;
}

// A folder-backed store of its own for each test.
class MirrorStoreTest : public ::testing::Test {
protected:
    MirrorStoreTest()
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        QDir().mkpath(folder);
        m_store.setFolder(folder);
        MirrorEnvelope::forgetLastPrune();
    }

    void put(const MirrorEnvelope& envelope)
    {
        ASSERT_TRUE(
            m_store.setData(MirrorEnvelope::kKeyPrefix + envelope.machineID, envelope.encode()));
    }

    quillmere::testing::TempHome m_home;
    system::CloudKeyValueStore m_store;
};

TEST(MirrorEnvelopeTest, RoundTripsWithDatesCutToWholeSeconds)
{
    MirrorEnvelope envelope = mirrorEnvelope(QStringLiteral("A"), kMirrorNow + 0.75);
    envelope.providerOrder = {QStringLiteral("claude")};
    envelope.accountKeys.insert(QStringLiteral("claude"), QStringLiteral("key"));
    envelope.offersLogins = false;
    const std::optional<MirrorEnvelope> back = MirrorEnvelope::decode(envelope.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->machineID, QStringLiteral("A"));
    EXPECT_EQ(back->machineLabel, QStringLiteral("Studio"));
    EXPECT_EQ(back->pushedAt, kMirrorNow);
    EXPECT_EQ(back->providerOrder, QList<QString>{QStringLiteral("claude")});
    EXPECT_EQ(back->accountKeys.value(QStringLiteral("claude")), QStringLiteral("key"));
    EXPECT_EQ(back->offersLogins, false);
    EXPECT_FALSE(back->platform);
    ASSERT_EQ(back->payload.tools.size(), 1);
    EXPECT_EQ(back->payload.tools.first().toolID, QStringLiteral("claude"));
    // Absent optional fields are left out, never written as null.
    const QJsonObject json = QJsonDocument::fromJson(envelope.encode()).object();
    EXPECT_FALSE(json.contains(QStringLiteral("platform")));
    EXPECT_EQ(json.value(QStringLiteral("pushedAt")).toString(),
              QStringLiteral("2027-01-15T08:00:00Z"));
}

struct EnvelopeDecodeCase {
    const char* name;
    const char* remove;  // a key taken out, or nullptr
    const char* replace; // "key=json" put in, or nullptr
    bool decodes;
};

const EnvelopeDecodeCase kEnvelopeDecodeCases[] = {
    {"Complete", nullptr, nullptr, true},
    {"WithoutMachineID", "machineID", nullptr, false},
    {"WithoutLabel", "machineLabel", nullptr, false},
    {"WithoutPushedAt", "pushedAt", nullptr, false},
    {"WithoutPayload", "payload", nullptr, false},
    {"WithoutVersion", "schemaVersion", nullptr, false},
    {"WithoutOrder", "providerOrder", nullptr, true},
    {"VersionAsText", nullptr, R"(schemaVersion="1")", false},
    {"VersionFractional", nullptr, "schemaVersion=1.5", false},
    {"PushedAtAsNumber", nullptr, "pushedAt=1800000000", false},
    {"PayloadAsList", nullptr, "payload=[]", false},
    {"OrderOfNumbers", nullptr, "providerOrder=[1]", false},
    {"AccountKeyAsNumber", nullptr, R"(accountKeys={"claude":3})", false},
    {"PlatformAsBool", nullptr, "platform=true", false},
    {"UnknownKeyIgnored", nullptr, "somethingNew=5", true},
};

class MirrorEnvelopeDecodeTest : public ::quillmere::testing::TableTest<EnvelopeDecodeCase> {};

TABLE_TEST_P(MirrorEnvelopeDecodeTest, DecodesOrRefuses)
{
    const EnvelopeDecodeCase& c = GetParam();
    QJsonObject json =
        QJsonDocument::fromJson(mirrorEnvelope(QStringLiteral("A"), kMirrorNow).encode()).object();
    if (c.remove) {
        json.remove(QString::fromLatin1(c.remove));
    }
    if (c.replace) {
        const QString text = QString::fromLatin1(c.replace);
        const qsizetype split = text.indexOf(u'=');
        const QJsonDocument value =
            QJsonDocument::fromJson(("[" + text.mid(split + 1) + "]").toUtf8());
        json.insert(text.left(split), value.array().first());
    }
    EXPECT_EQ(MirrorEnvelope::decode(QJsonDocument(json).toJson()).has_value(), c.decodes);
}

INSTANTIATE_TABLE(Cases, MirrorEnvelopeDecodeTest, kEnvelopeDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MirrorEnvelopeTest, RefusesBytesThatAreNotAnObjectOrTooLargeForTheStore)
{
    EXPECT_FALSE(MirrorEnvelope::decode(QByteArray("{not json")));
    EXPECT_FALSE(MirrorEnvelope::decode(QByteArray("[]")));
    QByteArray huge = mirrorEnvelope(QStringLiteral("A"), kMirrorNow).encode();
    huge.chop(1);
    huge += ",\"pad\":\"" + QByteArray(system::CloudKeyValueStore::kMaximumBytes, 'x') + "\"}";
    EXPECT_FALSE(MirrorEnvelope::decode(huge));
}

TEST(MirrorEnvelopeTest, TheCacheDecodesTheSameBytesOnceAndNewBytesAgain)
{
    const QString key = QStringLiteral("QM.mirror.v1.cache-test");
    const QByteArray first = mirrorEnvelope(QStringLiteral("A"), kMirrorNow).encode();
    const QByteArray second = mirrorEnvelope(QStringLiteral("B"), kMirrorNow).encode();
    EXPECT_EQ(MirrorEnvelope::decodeCached(key, first)->machineID, QStringLiteral("A"));
    EXPECT_EQ(MirrorEnvelope::decodeCached(key, first)->machineID, QStringLiteral("A"));
    EXPECT_EQ(MirrorEnvelope::decodeCached(key, second)->machineID, QStringLiteral("B"));
    EXPECT_FALSE(MirrorEnvelope::decodeCached(key, QByteArray("nope")));
    EXPECT_FALSE(MirrorEnvelope::decodeCached(key, QByteArray("nope")));
}

TEST_F(MirrorStoreTest, ReadAllListsEveryCurrentEnvelopeNewestFirst)
{
    put(mirrorEnvelope(QStringLiteral("old"), kMirrorNow - 600));
    put(mirrorEnvelope(QStringLiteral("new"), kMirrorNow));
    MirrorEnvelope newer = mirrorEnvelope(QStringLiteral("v2"), kMirrorNow + 60);
    newer.schemaVersion = 2;
    put(newer);
    ASSERT_TRUE(m_store.setData(MirrorEnvelope::kKeyPrefix + QStringLiteral("broken"), "{"));
    ASSERT_TRUE(m_store.setString(MirrorEnvelope::kKeyPrefix + QStringLiteral("text"), "x"));

    const QList<MirrorEnvelope> all = MirrorEnvelope::readAll(m_store);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).machineID, QStringLiteral("new"));
    EXPECT_EQ(all.at(1).machineID, QStringLiteral("old"));
    // One by one, a newer format still reads.
    EXPECT_EQ(MirrorEnvelope::read(m_store, QStringLiteral("v2"))->schemaVersion, 2);
    EXPECT_FALSE(MirrorEnvelope::read(m_store, QStringLiteral("text")));
    EXPECT_FALSE(MirrorEnvelope::read(m_store, QStringLiteral("missing")));
}

TEST_F(MirrorStoreTest, ReadAllForgetsTheDecodingOfAKeyThatNoLongerHoldsData)
{
    const QString key = MirrorEnvelope::kKeyPrefix + QStringLiteral("flip");
    ASSERT_TRUE(m_store.setData(key, "{"));
    {
        const platform::LogCapture log("quillmere.sync.Mirror");
        MirrorEnvelope::readAll(m_store);
        MirrorEnvelope::readAll(m_store);
        EXPECT_EQ(log.messages().size(), 1); // decoded once, then cached
    }
    ASSERT_TRUE(m_store.setString(key, QStringLiteral("not data")));
    MirrorEnvelope::readAll(m_store);
    ASSERT_TRUE(m_store.setData(key, "{"));
    const platform::LogCapture log("quillmere.sync.Mirror");
    MirrorEnvelope::readAll(m_store);
    // The entry went while the key held text, so the same bytes are decoded afresh.
    EXPECT_EQ(log.messages().size(), 1);
}

struct ReaderCase {
    const char* name;
    double age; // seconds before now; negative is ahead
    bool own;
    bool recent;
};

const ReaderCase kReaderCases[] = {
    {"JustNow", 0, false, true},
    {"HalfAnHourAhead", -1800, false, true},
    {"AnHourAhead", -3600, false, true},
    {"TwoHoursAhead", -7200, false, false},
    {"AlmostAWeek", 604799, false, true},
    {"AWeek", 604800, false, false},
    {"OwnStampNeverCounts", 0, true, false},
};

class MirrorReaderTest : public ::quillmere::testing::TableTest<ReaderCase> {};

TABLE_TEST_P(MirrorReaderTest, JudgesTheStamp)
{
    const ReaderCase& c = GetParam();
    const QString machine = c.own ? QStringLiteral("SELF") : QStringLiteral("OTHER");
    const QMap<QString, system::CloudValue> content{
        {MirrorEnvelope::kReaderPrefix + machine,
         system::CloudValue(kMirrorNow.secondsSince1970 - c.age)},
        {MirrorEnvelope::kReaderPrefix + QStringLiteral("TEXT"),
         system::CloudValue(QStringLiteral("now"))},
    };
    EXPECT_EQ(MirrorEnvelope::hasRecentReader(content, QStringLiteral("SELF"), kMirrorNow),
              c.recent);
}

INSTANTIATE_TABLE(Cases, MirrorReaderTest, kReaderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An envelope whose Claude dashboard carries every trimmable part.
MirrorEnvelope heavyEnvelope()
{
    MirrorEnvelope envelope = mirrorEnvelope(QStringLiteral("SELF"), kMirrorNow);
    widgets::WidgetToolSnapshot& record = envelope.payload.tools.first();
    record.meters = QList<widgets::WidgetMeter>{{}};
    record.dailyValues = QList<widgets::WidgetDailyValue>{{}};
    envelope.payload.sparklines.insert(QStringLiteral("claude"), {{}});
    widgets::WidgetDashboard dashboard;
    dashboard.daily = {{QStringLiteral("2026-03-02"), 1, 1, 1}};
    dashboard.tokens = widgets::WidgetTokenSummary{};
    widgets::WidgetCardExtras extras;
    extras.topSessions = widgets::WidgetTopSessions{};
    extras.tokens = widgets::WidgetTokenTable{};
    extras.tokens->modelBreakdown.insert(QStringLiteral("opus"), 5);
    extras.automation = widgets::WidgetAutomation{};
    extras.automation->top = {widgets::WidgetAutomationRow{}};
    extras.hermes = widgets::WidgetHermes{};
    extras.daily = widgets::WidgetDailyColumns{};
    extras.pastWeeks = widgets::WidgetPastWeeks{};
    extras.usageRateLabel = QStringLiteral("steady");
    dashboard.extras = extras;
    envelope.payload.dashboards.insert(QStringLiteral("claude"), dashboard);
    return envelope;
}

TEST(MirrorTrimTest, EachLevelDropsItsParts)
{
    const widgets::WidgetPayload full = heavyEnvelope().payload;

    const widgets::WidgetPayload zero = MirrorEnvelope::trimmed(full, 0);
    const widgets::WidgetCardExtras& extras0 = *zero.dashboards.first().extras;
    EXPECT_FALSE(extras0.topSessions);
    EXPECT_TRUE(extras0.automation->top.isEmpty());
    EXPECT_TRUE(extras0.tokens->modelBreakdown.isEmpty());
    EXPECT_TRUE(zero.dashboards.first().tokens);

    const widgets::WidgetPayload one = MirrorEnvelope::trimmed(zero, 1);
    const widgets::WidgetCardExtras& extras1 = *one.dashboards.first().extras;
    EXPECT_FALSE(one.dashboards.first().tokens);
    EXPECT_FALSE(extras1.tokens);
    EXPECT_FALSE(extras1.automation);
    EXPECT_FALSE(extras1.hermes);
    EXPECT_TRUE(extras1.daily);
    EXPECT_EQ(one.dashboards.first().daily.size(), 1);

    const widgets::WidgetPayload two = MirrorEnvelope::trimmed(one, 2);
    const widgets::WidgetCardExtras& extras2 = *two.dashboards.first().extras;
    EXPECT_FALSE(extras2.daily);
    EXPECT_FALSE(extras2.pastWeeks);
    EXPECT_EQ(extras2.usageRateLabel, QStringLiteral("steady"));
    EXPECT_TRUE(two.dashboards.first().daily.isEmpty());
    EXPECT_TRUE(two.tools.first().dailyValues);

    const widgets::WidgetPayload three = MirrorEnvelope::trimmed(two, 3);
    EXPECT_FALSE(three.dashboards.first().extras);
    EXPECT_FALSE(three.tools.first().dailyValues);
    EXPECT_TRUE(three.tools.first().meters);
    EXPECT_EQ(three.sparklines.size(), 1);

    const widgets::WidgetPayload four = MirrorEnvelope::trimmed(three, 4);
    EXPECT_FALSE(four.tools.first().meters);
    EXPECT_TRUE(four.sparklines.isEmpty());
    EXPECT_EQ(four.dashboards.size(), 1);

    const widgets::WidgetPayload five = MirrorEnvelope::trimmed(four, 5);
    EXPECT_TRUE(five.dashboards.isEmpty());
    EXPECT_EQ(five.tools.size(), 1);
}

TEST(MirrorTrimTest, AnEnvelopeThatFitsIsWrittenWhole)
{
    const MirrorEnvelope envelope = heavyEnvelope();
    const QByteArray whole = envelope.encode();
    EXPECT_EQ(MirrorEnvelope::encodeWithinBudget(envelope, whole.size()), whole);
    const std::optional<QByteArray> cut =
        MirrorEnvelope::encodeWithinBudget(envelope, whole.size() - 1);
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->size(), whole.size());
}

// The pieces put together give, at every level, the bytes of the trimmed envelope encoded whole.
TEST(MirrorTrimTest, EveryLevelGivesTheBytesOfTheTrimmedEnvelope)
{
    MirrorEnvelope envelope = heavyEnvelope();
    widgets::WidgetToolSnapshot second = envelope.payload.tools.first();
    second.accountSlug = QStringLiteral("work");
    envelope.payload.tools.append(second);
    envelope.payload.dashboards.insert(second.id(), envelope.payload.dashboards.first());
    envelope.payload.sparklines.insert(second.id(), {{kMirrorNow, 3.0}});
    MirrorEnvelope cut = envelope;
    for (int level = 0; level < MirrorEnvelope::kTrimLevels; ++level) {
        cut.payload = MirrorEnvelope::trimmed(cut.payload, level);
        const QByteArray expected = cut.encode();
        SCOPED_TRACE(level);
        EXPECT_EQ(MirrorEnvelope::encodeWithinBudget(envelope, expected.size()), expected);
    }
}

TEST(MirrorTrimTest, RecordsAloneOverTheBudgetGiveNothing)
{
    MirrorEnvelope envelope = heavyEnvelope();
    envelope.payload.tools.first().displayName = QString(2000, u'x');
    EXPECT_FALSE(MirrorEnvelope::encodeWithinBudget(envelope, 1500));
}

TEST(MirrorTrimTest, AnEnvelopeThatCannotBeEncodedGivesNothing)
{
    // A year beyond 9999 has no ISO 8601 text.
    MirrorEnvelope envelope = mirrorEnvelope(QStringLiteral("A"), kMirrorNow);
    envelope.payload.updatedAt = base::Instant::fromSecondsSince1970(1e13);
    EXPECT_TRUE(envelope.encode().isEmpty());
    EXPECT_FALSE(MirrorEnvelope::encodeWithinBudget(envelope, MirrorEnvelope::kMaximumBudget));
}

TEST_F(MirrorStoreTest, AnEnvelopeThatCannotBeEncodedWritesNothing)
{
    put(mirrorEnvelope(QStringLiteral("SELF"), kMirrorNow));
    MirrorEnvelope broken = mirrorEnvelope(QStringLiteral("SELF"), kMirrorNow + 60);
    broken.payload.updatedAt = base::Instant::fromSecondsSince1970(1e13);
    EXPECT_FALSE(MirrorEnvelope::publish(m_store, broken, kMirrorNow + 60));
    // The last good envelope stays readable.
    EXPECT_EQ(MirrorEnvelope::read(m_store, QStringLiteral("SELF"))->pushedAt, kMirrorNow);
}

TEST_F(MirrorStoreTest, TheBudgetLeavesOutOurOwnEnvelopeAndCountsTheRest)
{
    const QString own = MirrorEnvelope::kKeyPrefix + QStringLiteral("SELF");
    put(mirrorEnvelope(QStringLiteral("SELF"), kMirrorNow));
    EXPECT_EQ(MirrorEnvelope::storeBudget(m_store, own), 262144);
    // 983040 - 262144 = 720896: one byte more of other entries lowers the budget.
    const QString big = QStringLiteral("QM.big");
    ASSERT_TRUE(m_store.setData(big, QByteArray(720896 - 6 + 1, 'x')));
    EXPECT_EQ(MirrorEnvelope::storeBudget(m_store, own), 262143);
    // A number counts 64 bytes plus its key.
    ASSERT_TRUE(m_store.setDouble(QStringLiteral("QM.n"), 1.0));
    EXPECT_EQ(MirrorEnvelope::storeBudget(m_store, own), 262143 - 64 - 4);
    ASSERT_TRUE(m_store.remove(big));
    ASSERT_TRUE(m_store.setData(big, QByteArray(983040 - 65536 - 6 - 68 + 100, 'x')));
    EXPECT_EQ(MirrorEnvelope::storeBudget(m_store, own), 65536);
}

TEST_F(MirrorStoreTest, PublishWritesTheEnvelopeAndAnswersItsSize)
{
    const MirrorEnvelope envelope = mirrorEnvelope(QStringLiteral("SELF"), kMirrorNow);
    const std::optional<int> written = MirrorEnvelope::publish(m_store, envelope, kMirrorNow);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, envelope.encode().size());
    EXPECT_EQ(m_store.data(MirrorEnvelope::kKeyPrefix + QStringLiteral("SELF")), envelope.encode());
}

class MirrorSaveNoticeTest
    : public MirrorStoreTest,
      public ::quillmere::testing::TableRow<::quillmere::testing::SaveNoticeCase> {};

// Every pass publishes again, and the store looks at its folder again in between: an envelope
// that cannot be written is said once for each cause, as the storage notice says the file, and
// again after a good write.
TABLE_TEST_P(MirrorSaveNoticeTest, SaysAFailedWriteOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    const QString path = QDir(m_store.folder())
                             .filePath(system::cloudfolder::fileNameForKey(
                                 MirrorEnvelope::kKeyPrefix + QStringLiteral("SELF")));
    const platform::LogCapture log("quillmere.sync.Mirror");
    double pass = 0;
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [this, &pass] {
        m_store.synchronize();
        const base::Instant at = kMirrorNow + 60 * ++pass;
        (void)MirrorEnvelope::publish(m_store, mirrorEnvelope(QStringLiteral("SELF"), at), at);
    }));
    const QStringList expected = ::quillmere::testing::blockedSaveLines(
        path, c.said, QStringLiteral("mirror: not written: %1"));
    EXPECT_EQ(log.messages(), expected);
}

INSTANTIATE_TABLE(Cases, MirrorSaveNoticeTest, ::quillmere::testing::kFolderKeptSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MirrorStoreTest, PruningRemovesOnlyEnvelopesThatLagAMonthBehindTheFreshest)
{
    const double day = 86400;
    put(mirrorEnvelope(QStringLiteral("fresh"), kMirrorNow - 5 * day));
    put(mirrorEnvelope(QStringLiteral("stale"), kMirrorNow - 40 * day));
    MirrorEnvelope quietPush = mirrorEnvelope(QStringLiteral("updated"), kMirrorNow - 36 * day);
    quietPush.payload.updatedAt = kMirrorNow - 15 * day;
    put(quietPush);
    put(mirrorEnvelope(QStringLiteral("SELF"), kMirrorNow - 400 * day));

    MirrorEnvelope::pruneStale(m_store, QStringLiteral("SELF"), kMirrorNow);

    const QString prefix = MirrorEnvelope::kKeyPrefix;
    EXPECT_TRUE(m_store.data(prefix + QStringLiteral("fresh")));
    EXPECT_FALSE(m_store.data(prefix + QStringLiteral("stale")));
    EXPECT_TRUE(m_store.data(prefix + QStringLiteral("updated")));
    EXPECT_TRUE(m_store.data(prefix + QStringLiteral("SELF")));
}

TEST_F(MirrorStoreTest, ComputersThatWentQuietTogetherAreKept)
{
    const double day = 86400;
    put(mirrorEnvelope(QStringLiteral("one"), kMirrorNow - 40 * day));
    put(mirrorEnvelope(QStringLiteral("two"), kMirrorNow - 41 * day));
    MirrorEnvelope::pruneStale(m_store, QStringLiteral("SELF"), kMirrorNow);
    EXPECT_TRUE(m_store.data(MirrorEnvelope::kKeyPrefix + QStringLiteral("one")));
    EXPECT_TRUE(m_store.data(MirrorEnvelope::kKeyPrefix + QStringLiteral("two")));
}

TEST_F(MirrorStoreTest, PruningRunsAtMostOnceADay)
{
    const double day = 86400;
    put(mirrorEnvelope(QStringLiteral("fresh"), kMirrorNow));
    MirrorEnvelope::pruneStale(m_store, QStringLiteral("SELF"), kMirrorNow);
    put(mirrorEnvelope(QStringLiteral("stale"), kMirrorNow - 40 * day));
    MirrorEnvelope::pruneStale(m_store, QStringLiteral("SELF"), kMirrorNow + day - 1);
    EXPECT_TRUE(m_store.data(MirrorEnvelope::kKeyPrefix + QStringLiteral("stale")));
    MirrorEnvelope::pruneStale(m_store, QStringLiteral("SELF"), kMirrorNow + day);
    EXPECT_FALSE(m_store.data(MirrorEnvelope::kKeyPrefix + QStringLiteral("stale")));
}

TEST(MirrorPayloadTest, ProviderOrderPutsTheToolOrderFirst)
{
    widgets::WidgetToolSnapshot claudeA = mirrorRecord("claude");
    claudeA.accountSlug = QStringLiteral("a");
    widgets::WidgetToolSnapshot claudeB = mirrorRecord("claude");
    claudeB.accountSlug = QStringLiteral("b");
    const QList<QString> order =
        providerOrder({claudeA, mirrorRecord("codex"), claudeB, mirrorRecord("cursor"), claudeA},
                      {QStringLiteral("codex"), QStringLiteral("claude")});
    EXPECT_EQ(order, (QList<QString>{QStringLiteral("codex"), QStringLiteral("claude:a"),
                                     QStringLiteral("claude:b"), QStringLiteral("cursor")}));
}

} // namespace
} // namespace quillmere::sync
