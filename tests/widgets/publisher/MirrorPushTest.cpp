/*
 * Checks the mirror envelope from its text form to the moment it is sent. The first tests call the
 * pure functions that write a record's line, build the signature and attach the extras. The later
 * ones drive the whole publisher on a manual clock and count the envelopes it hands over. Who is
 * reading, the live request and the settings are stored before the publisher starts, since its
 * first pass already acts on them.
 */
#include "widgets/publisher/MirrorPush.h"

#include "PublisherFixture.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "sync/MirrorEnvelope.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;

// --- Mirror lines ----------------------------------------------------------------------------

struct MirrorLineCase {
    const char* name;
    double percent;
    // Seconds since 1970; without a value the record gets no reset and its line ends in -1.
    std::optional<double> resetSeconds;
    const char* line;
};

const MirrorLineCase kMirrorLineCases[] = {
    {"NoReset", 57.9, std::nullopt, "kimi:57:2:1:-1"},
    {"ResetTenMinutesIn", 57.0, 600.0, "kimi:57:2:1:10"},
    {"ResetCutToTheMinute", 57.0, 659.0, "kimi:57:2:1:10"},
    {"NegativeCutTowardZero", -3.7, std::nullopt, "kimi:-3:2:1:-1"},
    {"NotANumberIsZero", std::numeric_limits<double>::quiet_NaN(), std::nullopt, "kimi:0:2:1:-1"},
};

class MirrorLineTest : public ::quillmere::testing::TableTest<MirrorLineCase> {};

TABLE_TEST_P(MirrorLineTest, WritesTheRecordsLine)
{
    const MirrorLineCase& c = GetParam();
    WidgetToolSnapshot record;
    record.toolID = QStringLiteral("kimi");
    record.usagePercent = c.percent;
    // The same in every row, which is why each expected line has "2:1" in the middle.
    record.dangerLevel = 2;
    record.isConnected = true;
    if (c.resetSeconds) {
        record.resetAt = base::Instant::fromSecondsSince1970(*c.resetSeconds);
    }
    EXPECT_EQ(mirrorLine(record), QString::fromUtf8(c.line));
}

INSTANTIATE_TABLE(Cases, MirrorLineTest, kMirrorLineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MirrorSignatureTest, EndsWithTheRemainingChoiceAndSortedIds)
{
    WidgetPayload payload;
    WidgetToolSnapshot zai;
    zai.toolID = QStringLiteral("zai");
    payload.tools = {zai};
    payload.showRemaining = true;
    // Given as zai, kimi but expected as kimi, zai: the order of the enabled tools does not change
    // the signature.
    payload.enabledToolIDs = {QStringLiteral("zai"), QStringLiteral("kimi")};
    EXPECT_EQ(mirrorSignature(payload), QStringLiteral("zai:0:0:0:-1#rem:1#en:kimi,zai"));
}

TEST(AttachingExtrasTest, SetsExtrasOnRecordsOnlyAndMakesBlankDashboards)
{
    WidgetPayload payload;
    WidgetToolSnapshot kimi;
    kimi.toolID = QStringLiteral("kimi");
    WidgetToolSnapshot work;
    work.toolID = QStringLiteral("claude");
    // A record with an account slug is looked up under "claude:work", tool id and slug joined by a
    // colon; one without a slug goes by its tool id alone.
    work.accountSlug = QStringLiteral("work");
    payload.tools = {kimi, work};
    WidgetDashboard kimiDashboard;
    kimiDashboard.subscriptionType = QStringLiteral("Pro");
    payload.dashboards.insert(QStringLiteral("kimi"), kimiDashboard);

    WidgetCardExtras kimiExtras;
    kimiExtras.resetDisplayMode = QStringLiteral("both");
    WidgetCardExtras workExtras;
    workExtras.usageRateLabel = QStringLiteral("Weekly");
    // There are extras for zai but no record, so the result must have no zai dashboard.
    const QMap<QString, WidgetCardExtras> extras{{QStringLiteral("kimi"), kimiExtras},
                                                 {QStringLiteral("claude:work"), workExtras},
                                                 {QStringLiteral("zai"), kimiExtras}};
    const WidgetPayload attached = sync::attachingExtras(payload, extras);

    EXPECT_EQ(attached.dashboards.keys(), (QList<QString>{"claude:work", "kimi"}));
    EXPECT_EQ(attached.dashboards.value(QStringLiteral("kimi")).subscriptionType,
              QStringLiteral("Pro"));
    EXPECT_EQ(attached.dashboards.value(QStringLiteral("kimi")).extras, kimiExtras);
    // The work account had no dashboard, so it gets a default one that carries nothing but its
    // extras.
    WidgetDashboard blank;
    blank.extras = workExtras;
    EXPECT_EQ(attached.dashboards.value(QStringLiteral("claude:work")), blank);
    EXPECT_EQ(attached.tools, payload.tools);
}

// --- When the envelope is sent ---------------------------------------------------------------

class MirrorSendTest : public PublisherFixture {
protected:
    // Stores the time relative to the clock as it stands, so a call after the clock has moved
    // means a later instant.
    void phoneSeen(double secondsAgo)
    {
        ASSERT_TRUE(m_cloud.setDouble(MirrorPush::kPhoneSeenKey,
                                      (m_clock.now() - secondsAgo).secondsSince1970));
    }

    // The first, forced pass at kFirst; timer passes follow at kFirst + 18 s and + 38 s, then
    // every 60 s (every 30 s in live mode) whenever the clock moves.
    void startAndRunFirstPass()
    {
        connect(ToolID::Kimi, 10);
        model().setEnabledToolIDs({ToolID::Kimi});
        publisher().start(model());
        m_clock.advance(2);
    }

    // Counts from the first pass, not from the start of the test, and publishes unforced, so the
    // waiting rules apply.
    void passAt(double secondsAfterFirst)
    {
        m_clock.setNow(kFirst + secondsAfterFirst);
        publisher().publish(false);
    }

    // The 2 s match the advance in startAndRunFirstPass(); change one and the other has to follow.
    const base::Instant kFirst = kStart + 2;
};

// The first envelope goes out at 0 s. The change to 20 % is held back at 10 s and 29 s and sent at
// 30 s. After that nothing changes, so the next one is due 180 s later: not yet at 209 s, but at
// 210 s. A phone seen a day ago still counts as a reader.
TEST_F(MirrorSendTest, FiguresWaitHalfAMinuteAndNothingNewWaitsThree)
{
    phoneSeen(86400);
    startAndRunFirstPass();
    ASSERT_EQ(m_envelopes.size(), 1);
    EXPECT_EQ(m_envelopes.first().machineLabel, QStringLiteral("Studio"));
    EXPECT_EQ(m_envelopes.first().providerOrder, (QList<QString>{"kimi"}));
    EXPECT_EQ(m_envelopes.first().payload.tools.size(), 1);
    connect(ToolID::Kimi, 20);
    passAt(10);
    EXPECT_EQ(m_envelopes.size(), 1);
    passAt(29);
    EXPECT_EQ(m_envelopes.size(), 1);
    passAt(30);
    EXPECT_EQ(m_envelopes.size(), 2);
    passAt(209);
    EXPECT_EQ(m_envelopes.size(), 2);
    passAt(210);
    EXPECT_EQ(m_envelopes.size(), 3);
}

TEST_F(MirrorSendTest, LiveModeSendsEveryThreeQuartersOfAMinute)
{
    phoneSeen(60);
    // The stored time lies ahead of every pass here, so live mode holds throughout. The figures
    // never change, yet 45 s are enough for a new envelope.
    ASSERT_TRUE(m_cloud.setDouble(WidgetSnapshotPublisher::kLiveRequestKey,
                                  (kStart + 3000).secondsSince1970));
    startAndRunFirstPass();
    passAt(44);
    EXPECT_EQ(m_envelopes.size(), 1);
    passAt(45);
    EXPECT_EQ(m_envelopes.size(), 2);
}

TEST_F(MirrorSendTest, ANewlyEnabledToolIsSentAtOnce)
{
    phoneSeen(60);
    startAndRunFirstPass();
    // A changed set of tools does not wait the half minute that changed figures do. The payload
    // keeps the model's order, zai before kimi.
    model().setToolEnabled(ToolID::Zai, true);
    passAt(1);
    EXPECT_EQ(m_envelopes.size(), 2);
    EXPECT_EQ(m_envelopes.last().payload.enabledToolIDs, (QList<QString>{"zai", "kimi"}));
}

TEST_F(MirrorSendTest, NobodyReadingRemovesTheEnvelopeOnce)
{
    // Past the age at which a phone still counts as reading; no other computer has left a stamp
    // either.
    phoneSeen(31 * 86400.0);
    m_preferences.setString(MirrorPush::kMachineIDKey, QStringLiteral("MAC-1"));
    const QString key = sync::MirrorEnvelope::kKeyPrefix + QStringLiteral("MAC-1");
    ASSERT_TRUE(m_cloud.setString(key, QStringLiteral("left by an earlier run")));
    startAndRunFirstPass();
    EXPECT_TRUE(m_envelopes.isEmpty());
    EXPECT_FALSE(m_cloud.value(key).has_value());
    // Written again so that a second removal would show; without it the key would be missing
    // either way.
    ASSERT_TRUE(m_cloud.setString(key, QStringLiteral("written meanwhile")));
    passAt(60);
    EXPECT_TRUE(m_cloud.value(key).has_value()); // removed once, not at every pass
}

// The sync folder removed and made again holds no envelope, nor the stamps of the computers that
// read it until they see the folder back: the envelope goes up again at once all the same.
TEST_F(MirrorSendTest, AFolderMadeAgainGetsTheEnvelopeAtOnce)
{
    // The phone is too long gone to count, so the other computer's stamp is the one reason to
    // send.
    phoneSeen(31 * 86400.0);
    ASSERT_TRUE(m_cloud.setDouble(sync::MirrorEnvelope::kReaderPrefix + QStringLiteral("OTHER"),
                                  m_clock.now().secondsSince1970));
    startAndRunFirstPass();
    ASSERT_EQ(m_envelopes.size(), 1);
    // The readers were last asked at the first pass: the answer is due again.
    m_clock.setNow(kFirst + MirrorPush::kReaderCacheSeconds - 1);
    m_clock.setNow(kFirst + MirrorPush::kReaderCacheSeconds);
    // Counted after the clock has moved, because the timer passes on the way may have sent
    // envelopes of their own.
    const qsizetype sent = m_envelopes.size();
    const QString folder = m_home.file(QStringLiteral("sync"));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Synchronized once with the folder gone and once with it back, so that both states are seen.
    m_cloud.synchronize();
    ASSERT_TRUE(QDir().mkpath(folder));
    m_cloud.synchronize();
    QCoreApplication::processEvents();

    EXPECT_EQ(m_envelopes.size(), sent + 1);
}

TEST_F(MirrorSendTest, TheMirrorSettingOffSendsNothing)
{
    // The phone was seen a minute ago, so the setting alone explains the silence.
    phoneSeen(60);
    m_preferences.setBool(MirrorPush::kMirrorEnabledKey, false);
    startAndRunFirstPass();
    EXPECT_TRUE(m_envelopes.isEmpty());
}

// The log tells of an envelope pushed; one not written (the publisher says why) is tried again
// at the next pass, with no line claiming a push.
TEST_F(MirrorSendTest, OnlyAWrittenEnvelopeIsLoggedAsPushed)
{
    phoneSeen(60);
    // An empty result stands for a failed write. The fixture still records the attempt, so
    // m_envelopes grows although nothing was pushed.
    m_publishResult.reset();
    {
        const platform::LogCapture log("quillmere.Mirror");
        startAndRunFirstPass();
        ASSERT_EQ(m_envelopes.size(), 1);
        EXPECT_TRUE(log.messages().filter(QStringLiteral("pushed")).isEmpty())
            << log.messages().join(u'\n').toStdString();
    }
    m_publishResult = 321;
    const platform::LogCapture log("quillmere.Mirror");
    // One second later and with the same figures: a failed write does not start the waiting time.
    passAt(1);
    ASSERT_EQ(m_envelopes.size(), 2);
    EXPECT_EQ(log.messages().filter(QStringLiteral("mirror: pushed 321 bytes for ")).size(), 1);
}

TEST_F(MirrorSendTest, APhoneStampThatIsNoNumberCountsAsNeverSeen)
{
    // Text where a number of seconds belongs. No other reader exists, so nothing is sent.
    ASSERT_TRUE(m_cloud.setString(MirrorPush::kPhoneSeenKey, QStringLiteral("yesterday")));
    startAndRunFirstPass();
    EXPECT_TRUE(m_envelopes.isEmpty());
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
