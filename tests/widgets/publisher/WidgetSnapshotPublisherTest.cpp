#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include "PublisherFixture.h"
#include "core/ActiveProviderTracker.h"
#include "model/ComboReading.h"
#include "support/PostingDiagnostics.h"
#include "support/TableTest.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/RecordingNotificationCenter.h"
#include "widgets/contract/WidgetSelfReport.h"
#include "widgets/contract/WidgetStore.h"
#include "widgets/publisher/MirrorPush.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;

// --- Rhythm and live mode --------------------------------------------------------------------

class PublisherRhythmTest : public PublisherFixture {};

TEST_F(PublisherRhythmTest, PassesAtTwoSecondsThenTwentyFortyAndEveryMinute)
{
    publisher().start(model());
    EXPECT_EQ(m_passes, 0);
    m_clock.advance(1.9);
    EXPECT_EQ(m_passes, 0);
    m_clock.advance(0.1);
    EXPECT_EQ(m_passes, 1); // the forced pass at 2 s
    m_clock.advance(17.9);
    EXPECT_EQ(m_passes, 1);
    m_clock.advance(0.1);
    EXPECT_EQ(m_passes, 2); // 20 s
    EXPECT_EQ(publisher().armedInterval(), 20.0);
    m_clock.advance(20);
    EXPECT_EQ(m_passes, 3); // 40 s
    EXPECT_EQ(publisher().armedInterval(), 60.0);
    m_clock.advance(59.9);
    EXPECT_EQ(m_passes, 3);
    m_clock.advance(0.1);
    EXPECT_EQ(m_passes, 4); // 100 s
    EXPECT_EQ(m_guardCalls, 4);
}

TEST_F(PublisherRhythmTest, ASecondStartChangesNothing)
{
    publisher().start(model());
    m_clock.advance(1);
    publisher().start(model());
    m_clock.advance(1);
    EXPECT_EQ(m_passes, 1);
    m_clock.advance(18);
    EXPECT_EQ(m_passes, 2);
    EXPECT_EQ(publisher().armedInterval(), 20.0);
}

TEST_F(PublisherRhythmTest, LiveModeKeepsTheStartupTicksThenRunsEveryHalfMinuteUntilItEnds)
{
    ASSERT_TRUE(m_cloud.setDouble(WidgetSnapshotPublisher::kLiveRequestKey,
                                  (kStart + 100).secondsSince1970));
    publisher().start(model());
    EXPECT_TRUE(publisher().isLiveMode());
    EXPECT_EQ(publisher().armedInterval(), 20.0);
    m_clock.advance(20);
    EXPECT_EQ(publisher().armedInterval(), 20.0);
    m_clock.advance(20); // 40 s
    EXPECT_EQ(publisher().armedInterval(), 30.0);
    m_clock.advance(30); // 70 s: still live
    EXPECT_TRUE(publisher().isLiveMode());
    EXPECT_EQ(publisher().armedInterval(), 30.0);
    m_clock.advance(30); // 100 s: the request has expired
    EXPECT_FALSE(publisher().isLiveMode());
    EXPECT_EQ(publisher().armedInterval(), 60.0);
}

TEST_F(PublisherRhythmTest, TheMirrorJudgesLiveModeAfreshOnEveryPass)
{
    // The phone looked in a minute ago and asked for live mode until 50 s after the start.
    ASSERT_TRUE(m_cloud.setDouble(MirrorPush::kPhoneSeenKey, (kStart - 60).secondsSince1970));
    ASSERT_TRUE(m_cloud.setDouble(WidgetSnapshotPublisher::kLiveRequestKey,
                                  (kStart + 50).secondsSince1970));
    publisher().start(model());
    m_clock.advance(2);
    ASSERT_EQ(m_envelopes.size(), 1); // the first pass sends
    m_clock.advance(53);              // the ticks at 20 s and 40 s fall inside the 45 s
    ASSERT_EQ(m_envelopes.size(), 1);
    // At 55 s the request has ended: 53 s since the send is past the live 45 s but short of
    // the 180 s of an unchanged envelope.
    publisher().publish(true);
    EXPECT_EQ(m_envelopes.size(), 1);
    m_clock.advance(127);
    publisher().publish(true);
    EXPECT_EQ(m_envelopes.size(), 2); // 180 s after the send
}

TEST_F(PublisherRhythmTest, ALiveRequestReachesNoFurtherThanAnHour)
{
    ASSERT_TRUE(m_cloud.setDouble(WidgetSnapshotPublisher::kLiveRequestKey, 1e12));
    EXPECT_TRUE(publisher().isLiveRequested(kStart));
    EXPECT_TRUE(publisher().isLiveRequested(kStart + 3599));
    EXPECT_FALSE(publisher().isLiveRequested(kStart + 3600));
    // A new stamp from the phone is a new request.
    ASSERT_TRUE(m_cloud.setDouble(WidgetSnapshotPublisher::kLiveRequestKey, 2e12));
    EXPECT_TRUE(publisher().isLiveRequested(kStart + 3600));
}

TEST_F(PublisherRhythmTest, ALiveRequestOfTheWrongTypeIsNoRequest)
{
    ASSERT_TRUE(
        m_cloud.setString(WidgetSnapshotPublisher::kLiveRequestKey, QStringLiteral("1900000000")));
    EXPECT_FALSE(publisher().isLiveRequested(kStart));
}

TEST_F(PublisherRhythmTest, AChangeOfOtherKeysCausesNoPass)
{
    publisher().start(model());
    m_clock.advance(5);
    ASSERT_EQ(m_passes, 1);
    Q_EMIT m_cloud.changedExternally(
        {system::CloudKeyValueStore::ChangeReason::ServerChange, {QStringLiteral("QM.other")}});
    EXPECT_EQ(m_passes, 1);
    m_clock.advance(15); // the timer still fires at 20 s
    EXPECT_EQ(m_passes, 2);
}

TEST_F(PublisherRhythmTest, ALiveRequestPassesAtOnceAndRearmsTheTimer)
{
    publisher().start(model());
    m_clock.advance(45); // passes at 2, 20 and 40 s; next at 100 s
    ASSERT_EQ(m_passes, 3);
    ASSERT_TRUE(m_cloud.setDouble(WidgetSnapshotPublisher::kLiveRequestKey,
                                  (m_clock.now() + 600).secondsSince1970));
    Q_EMIT m_cloud.changedExternally({system::CloudKeyValueStore::ChangeReason::ServerChange,
                                      {WidgetSnapshotPublisher::kLiveRequestKey}});
    EXPECT_EQ(m_passes, 4);
    EXPECT_TRUE(publisher().isLiveMode());
    m_clock.advance(30); // re-armed from the change at the live interval
    EXPECT_EQ(m_passes, 5);
}

TEST_F(PublisherRhythmTest, AChangeWithoutAKeyListPassesAtOnce)
{
    publisher().start(model());
    m_clock.advance(5);
    Q_EMIT m_cloud.changedExternally(
        {system::CloudKeyValueStore::ChangeReason::QuotaViolation, {}});
    EXPECT_EQ(m_passes, 2);
    EXPECT_EQ(publisher().armedInterval(), 20.0);
}

// --- The pass --------------------------------------------------------------------------------

class PublisherPassTest : public PublisherFixture {
protected:
    // Starts the publisher and runs its first, forced pass at kFirst. Timer passes follow at
    // kFirst + 18 s, + 38 s, then every 60 s (+ 98 s, + 158 s, ...), whenever the clock moves.
    void startAndRunFirstPass()
    {
        model().setEnabledToolIDs({ToolID::Devin, ToolID::Kimi});
        publisher().start(model());
        m_clock.advance(2);
        ASSERT_EQ(m_passes, 1);
    }

    void passAt(double secondsAfterFirst)
    {
        m_clock.setNow(kFirst + secondsAfterFirst);
        publisher().publish(false);
    }

    const base::Instant kFirst = kStart + 2;
};

TEST_F(PublisherPassTest, WithoutAModelNothingIsWritten)
{
    publisher().publish(true);
    EXPECT_EQ(m_passes, 0);
    EXPECT_EQ(m_widgets.reloadCount, 0);
}

TEST_F(PublisherPassTest, WritesThePayloadOfEveryTool)
{
    connect(ToolID::Devin, 42);
    startAndRunFirstPass();
    const auto [payload, status] = WidgetPayload::read();
    ASSERT_EQ(status, WidgetStore::ReadStatus::Ok);
    // The primary Claude folder is always listed: every tool has its record.
    EXPECT_EQ(payload.tools.size(), 26);
    EXPECT_EQ(payload.enabledToolIDs, (QList<QString>{"devin", "kimi"}));
    EXPECT_EQ(payload.updatedAt, kFirst);
    const WidgetToolSnapshot& devin = payload.tools.at(7);
    EXPECT_EQ(devin.toolID, QStringLiteral("devin"));
    EXPECT_TRUE(devin.isConnected);
    EXPECT_EQ(devin.usagePercent, 42.0);
    EXPECT_EQ(devin.brandHex, QStringLiteral("4C6EF5"));
}

// A new reading is written at the next turn of the event loop, once for all changes of that
// turn, without a forced reload; nothing is written for it before the publisher starts.
TEST_F(PublisherPassTest, ANewReadingIsWrittenAtOnce)
{
    connect(ToolID::Devin, 42);
    Q_EMIT fake(ToolID::Devin).changes().changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_passes, 0);
    startAndRunFirstPass();
    const int reloads = m_widgets.reloadCount;
    m_clock.advance(1);
    connect(ToolID::Devin, 57);
    Q_EMIT fake(ToolID::Devin).changes().changed();
    Q_EMIT fake(ToolID::Kimi).changes().changed();
    EXPECT_EQ(m_passes, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_passes, 2);
    EXPECT_EQ(m_widgets.reloadCount, reloads); // the throttle still rules the widgets' redraw
    const auto [payload, status] = WidgetPayload::read();
    ASSERT_EQ(status, WidgetStore::ReadStatus::Ok);
    EXPECT_EQ(payload.tools.at(7).usagePercent, 57.0);
}

TEST_F(PublisherPassTest, TheFirstPassReloadsTheTimelinesUnforced)
{
    model().setEnabledToolIDs({ToolID::Kimi});
    publisher().start(model());
    publisher().publish(false);
    EXPECT_EQ(m_widgets.reloadCount, 1);
}

TEST_F(PublisherPassTest, AChangedSignatureWaitsForTheSpacing)
{
    connect(ToolID::Devin, 10);
    startAndRunFirstPass();
    ASSERT_EQ(m_widgets.reloadCount, 1);
    connect(ToolID::Devin, 50);
    passAt(60);
    EXPECT_EQ(m_widgets.reloadCount, 1);
    passAt(119);
    EXPECT_EQ(m_widgets.reloadCount, 1);
    passAt(120);
    EXPECT_EQ(m_widgets.reloadCount, 2);
}

TEST_F(PublisherPassTest, AnUnchangedSignatureReloadsHourly)
{
    connect(ToolID::Devin, 10);
    startAndRunFirstPass();
    passAt(3599);
    EXPECT_EQ(m_widgets.reloadCount, 1);
    passAt(3600);
    EXPECT_EQ(m_widgets.reloadCount, 2);
}

TEST_F(PublisherPassTest, AForcedPassAlwaysReloads)
{
    startAndRunFirstPass();
    m_clock.setNow(kFirst + 1);
    publisher().publish(true);
    EXPECT_EQ(m_widgets.reloadCount, 2);
}

TEST_F(PublisherPassTest, TheFirstConnectedToolReloadsInsideTheSpacingOnce)
{
    startAndRunFirstPass();
    ASSERT_FALSE(publisher().firstRealDataAt());
    connect(ToolID::Kimi, 5);
    passAt(10);
    EXPECT_EQ(m_widgets.reloadCount, 2);
    EXPECT_EQ(publisher().firstRealDataAt(), kFirst + 10);
    connect(ToolID::Kimi, 55);
    passAt(20);
    EXPECT_EQ(m_widgets.reloadCount, 2);
}

TEST_F(PublisherPassTest, SelfHealsOnceAMinuteAfterTheFirstRealData)
{
    m_widgets.placed = {system::PlacedWidget{
        QStringLiteral("QuillmereAccounts"), QStringLiteral("systemSmall"), {}}};
    connect(ToolID::Kimi, 5);
    startAndRunFirstPass();
    ASSERT_EQ(m_widgets.reloadCount, 1);
    passAt(59);
    EXPECT_FALSE(publisher().didAttemptWidgetSelfHeal());
    passAt(60);
    EXPECT_TRUE(publisher().didAttemptWidgetSelfHeal());
    // No self-report: the host never ran, so the timelines are asked for once more.
    EXPECT_EQ(publisher().health().healthCase, WidgetHealth::Case::ExtensionNeverRan);
    EXPECT_EQ(m_widgets.reloadCount, 2);
    passAt(200); // nothing changed and the hour is not up: no reload, and no second heal
    EXPECT_EQ(m_widgets.reloadCount, 2);
}

TEST_F(PublisherPassTest, ThreeFailedWritesInARowRaiseTheContainerFlag)
{
    startAndRunFirstPass(); // a good write resets the process's count
    const QString blocker = *WidgetStore::payloadFileURL();
    QFile::remove(blocker);
    ASSERT_TRUE(QDir().mkpath(blocker)); // a folder where the file goes: writes fail
    publisher().publish(false);
    publisher().publish(false);
    EXPECT_FALSE(publisher().hasContainerPermissionIssue());
    publisher().publish(false);
    EXPECT_TRUE(publisher().hasContainerPermissionIssue());
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    publisher().publish(false);
    EXPECT_FALSE(publisher().hasContainerPermissionIssue());
}

TEST_F(PublisherPassTest, TwoFailedWritesThenAGoodOneLeaveTheFlagDown)
{
    startAndRunFirstPass();
    const QString blocker = *WidgetStore::payloadFileURL();
    QFile::remove(blocker);
    ASSERT_TRUE(QDir().mkpath(blocker));
    publisher().publish(false);
    publisher().publish(false);
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    publisher().publish(false);
    // The good write started the count afresh: two more failures are still not three.
    QFile::remove(blocker);
    ASSERT_TRUE(QDir().mkpath(blocker));
    publisher().publish(false);
    publisher().publish(false);
    EXPECT_FALSE(publisher().hasContainerPermissionIssue());
}

TEST_F(PublisherPassTest, RepairRemovesThePayloadAndRewritesItHalfASecondLater)
{
    startAndRunFirstPass();
    const QString path = *WidgetStore::payloadFileURL();
    ASSERT_TRUE(QFile::exists(path));
    publisher().repairWidgets();
    EXPECT_FALSE(QFile::exists(path));
    m_clock.advance(0.5);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(m_widgets.reloadCount, 2); // the repair's pass is forced
}

TEST_F(PublisherPassTest, InstallsTheUsageWindowSourceOnTheModel)
{
    connect(ToolID::Devin, 42);
    startAndRunFirstPass();
    const auto combo =
        model().comboReading(ToolID::Devin, std::nullopt, core::MenuBarDangerLevel::Normal, kStart);
    EXPECT_FALSE(combo.has_value()); // a fake tool has no windows to combine
    const auto unknown = model().comboReading(ToolID::Claude, QStringLiteral("nobody"),
                                              core::MenuBarDangerLevel::Normal, kStart);
    EXPECT_FALSE(unknown.has_value());
}

// Every tool but Codex, Claude among them, is judged on the publish pass alone.
struct ResetPassCase {
    const char* name;
    ToolID tool;
    const char* title;
};

const ResetPassCase kResetPassCases[] = {
    {"Kimi", ToolID::Kimi, "Kimi is available again"},
    {"Claude", ToolID::Claude, "Claude is available again"},
};

class PublisherResetPassTest : public PublisherPassTest,
                               public ::quillmere::testing::TableRow<ResetPassCase> {};

TABLE_TEST_P(PublisherResetPassTest, EachPassTellsTheResetNotifierEveryToolsReading)
{
    const ResetPassCase& c = GetParam();
    system::RecordingNotificationCenter notices(m_clock);
    const auto diagnostics = quillmere::testing::diagnosticsPostingTo(notices);
    providers::ProviderResetNotifier::Environment environment;
    environment.preferences = &m_preferences;
    environment.accountPreferences = &m_accountPreferences;
    environment.diagnostics = diagnostics.get();
    environment.clock = &m_clock;
    providers::ProviderResetNotifier notifier(environment);
    publisher().setResetNotifier(&notifier);
    connect(c.tool, 100);
    startAndRunFirstPass();
    EXPECT_TRUE(notices.added().isEmpty());
    connect(c.tool, 98);
    passAt(1);
    passAt(2);
    ASSERT_EQ(notices.added().size(), 1);
    EXPECT_EQ(notices.added().first().title, QString::fromUtf8(c.title));
}

INSTANTIATE_TABLE(Tools, PublisherResetPassTest, kResetPassCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PublisherPassTest, UltraCompactPassesFeedTheRiseTracker)
{
    // The tracker is process-wide: these tools appear in no other test of this program.
    const activity::ActiveProviderTracker& tracker = activity::ActiveProviderTracker::shared();
    const QString nous = QStringLiteral("nous");
    const QString venice = QStringLiteral("venice");
    model().setEnabledToolIDs({ToolID::Nous, ToolID::Venice});
    connect(ToolID::Nous, 10);
    connect(ToolID::Venice, 20);
    publisher().start(model());
    m_clock.advance(2);
    ASSERT_EQ(m_passes, 1);
    EXPECT_FALSE(tracker.lastPercent().contains(nous)); // the full label tracks nothing

    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    passAt(30);
    EXPECT_EQ(tracker.lastPercent().value(nous), 10);
    EXPECT_EQ(tracker.lastPercent().value(venice), 20);
    EXPECT_FALSE(tracker.lastIncreaseAt().contains(nous)); // a first reading is no rise

    // A change of reading may start a pass of its own: it happens at the new time too.
    m_clock.setNow(kFirst + 60);
    connect(ToolID::Nous, 11);
    connect(ToolID::Venice, 20.4);
    passAt(60);
    EXPECT_EQ(tracker.lastIncreaseAt().value(nous), kFirst + 60);
    EXPECT_FALSE(tracker.lastIncreaseAt().contains(venice));

    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), false);
    m_clock.setNow(kFirst + 90);
    connect(ToolID::Nous, 30);
    passAt(90);
    EXPECT_EQ(tracker.lastPercent().value(nous), 11);
    EXPECT_EQ(tracker.lastIncreaseAt().value(nous), kFirst + 60);
}

// --- Health ----------------------------------------------------------------------------------

struct HealthCase {
    const char* name;
    int placed;
    std::optional<double> reportAge; // none: no self-report
    const char* bundlePath;
    WidgetHealth::Case expected;
    qint64 ageSeconds;
};

const HealthCase kHealthCases[] = {
    {"NothingPlaced", 0, 10.0, "/opt/quillmere", WidgetHealth::Case::NoWidgetsPlaced, 0},
    {"PlacedWithoutReport", 2, std::nullopt, "", WidgetHealth::Case::ExtensionNeverRan, 0},
    {"FreshReport", 1, 43200.0, "/opt/quillmere", WidgetHealth::Case::Healthy, 43200},
    {"OldReport", 1, 43201.0, "/opt/quillmere", WidgetHealth::Case::ExtensionNotRefreshing, 43201},
    {"HostOfAnotherCopy", 1, 10.0, "/opt/quillmere-old", WidgetHealth::Case::ExtensionForeign, 0},
    {"HostBesideTheApplication", 1, 10.0, "/opt/quillmere/quillmere-widgets",
     WidgetHealth::Case::Healthy, 10},
};

class PublisherHealthTest : public PublisherFixture,
                            public ::quillmere::testing::TableRow<HealthCase> {};

TABLE_TEST_P(PublisherHealthTest, DiagnosesFromTheHostAndItsReport)
{
    const HealthCase& c = GetParam();
    for (int i = 0; i < c.placed; ++i) {
        m_widgets.placed.append({QStringLiteral("QuillmereFocus"), QStringLiteral("small"), {}});
    }
    if (c.reportAge) {
        WidgetSelfReport report;
        report.recordedAt = kStart - *c.reportAge;
        report.bundleVersion = QStringLiteral("1.0");
        report.bundlePath = QString::fromUtf8(c.bundlePath);
        report.kind = QStringLiteral("focus");
        report.payloadReadStatus = QStringLiteral("ok");
        QDir().mkpath(*appGroupContainerURL());
        ASSERT_TRUE(report.save());
    }
    QCoro::waitFor(publisher().refreshHealth());
    EXPECT_EQ(publisher().health().healthCase, c.expected);
    EXPECT_EQ(publisher().health().ageSeconds, c.ageSeconds);
}

INSTANTIATE_TABLE(Cases, PublisherHealthTest, kHealthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::publisher::testing
