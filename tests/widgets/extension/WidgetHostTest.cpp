/*
 * Tests the widget host, the store that keeps its placements on disk and the function that decides
 * where a saved widget is shown. The host fixture works on a temporary home, so each test acts
 * through the host and then reads the placements file and the autostart entry back from disk.
 * Timeline reruns are counted against a manual clock, which tells delayed reloads from immediate
 * ones. The position rules run as a plain table without windows, and the store tests need no host.
 * Two table tests share the same save steps to check how often a failed write is logged.
 */
#include "widgets/extension/WidgetHost.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/WidgetCenter.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// A host over a temporary home, a manual clock and a payload that reads as one fresh record.
class WidgetHostTest : public ::testing::Test {
protected:
    // environment() is called while the members are still being set up, so m_home, m_clock and
    // m_payload have to stay declared before m_host.
    WidgetHostTest()
        : m_host(m_clock, environment())
    {
    }

    WidgetHost::Environment environment() const
    {
        // The reader captures the fixture and copies m_payload each time it is called, so a test
        // can change what the widgets read by assigning m_payload before it places one.
        return {
            WidgetPlacementStore(placementsPath()),
            system::AutostartEntry(m_home.file(QStringLiteral(".config")),
                                   system::DesktopEntryName{QStringLiteral("quillmere-widgets"),
                                                            QStringLiteral("Quillmere Widgets"),
                                                            QStringLiteral("--gallery"), false}),
            QStringLiteral("/opt/quillmere/quillmere-widgets"),
            [this] { return std::pair(m_payload, WidgetStore::ReadStatus::Ok); },
            [](const WidgetSelfReport&) {}};
    }
    QString placementsPath() const { return m_home.file(QStringLiteral("widgets.json")); }
    QString autostartPath() const
    {
        return m_home.file(QStringLiteral(".config/autostart/quillmere-widgets.desktop"));
    }
    // Reads the file from disk each time, so it shows what was really written and not what the
    // host holds in memory. If the file cannot be opened, the test fails and the array comes back
    // empty.
    QJsonArray savedPlacements() const
    {
        QFile file(placementsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{kNow};
    // What the widgets read when their timelines run.
    WidgetPayload m_payload = payloadOf({record(QStringLiteral("claude"))});
    WidgetHost m_host;
};

TEST_F(WidgetHostTest, PlacingSavesTheWidgetAndKeepsTheHostStartingAtLogin)
{
    // One placement has four effects, checked in turn: a saved entry with the kind and family
    // under their stored names, an autostart file, a window of the large family's size, and a
    // window flag that keeps it below other windows.
    const QString id = m_host.place(WidgetKind::Accounts, WidgetFamily::Large, QPoint(40, 50));
    const QJsonArray saved = savedPlacements();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0)[QStringLiteral("kind")].toString(), QStringLiteral("QuillmereAccounts"));
    EXPECT_EQ(saved.at(0)[QStringLiteral("family")].toString(), QStringLiteral("large"));
    EXPECT_EQ(saved.at(0)[QStringLiteral("x")].toInt(), 40);
    EXPECT_TRUE(QFile::exists(autostartPath()));
    ASSERT_NE(m_host.window(id), nullptr);
    EXPECT_EQ(m_host.window(id)->size(), QSize(364, 382));
    EXPECT_TRUE(m_host.window(id)->windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
}

TEST_F(WidgetHostTest, MovingSavesThePosition)
{
    const QString id = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint(0, 0));
    // Nothing asks for a save here; moving alone has to rewrite the file.
    m_host.moveTo(id, QPoint(300, 200));
    EXPECT_EQ(savedPlacements().at(0)[QStringLiteral("x")].toInt(), 300);
    EXPECT_EQ(savedPlacements().at(0)[QStringLiteral("y")].toInt(), 200);
}

// A figure that leaves items out tells the note to a pointer resting on it; a click there still
// opens the widget's own link.
TEST_F(WidgetHostTest, APointerRestingOnANotedFigureIsToldTheNote)
{
    // Builds a tool whose figure is a sum of money instead of a quota, with one headline meter
    // that carries the note.
    WidgetToolSnapshot cursor = record(QStringLiteral("cursor"));
    cursor.hasQuotaHeadline = false;
    cursor.menuBarText = QStringLiteral("$4.20");
    WidgetMeter spend;
    spend.id = QStringLiteral("spend30");
    spend.label = QStringLiteral("Last 30 days");
    spend.kind = QStringLiteral("dollarValue");
    spend.valueText = cursor.menuBarText;
    spend.isHeadline = true;
    spend.note = QStringLiteral("Leaves out items in EUR");
    cursor.meters = QList<WidgetMeter>{spend};
    // Replaced before placing, because the widget reads its payload when its timeline runs.
    m_payload = payloadOf({cursor});
    const QString id = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint());
    WidgetWindow* window = m_host.window(id);
    ASSERT_NE(window, nullptr);
    static_cast<void>(window->grab()); // draws it, which places its figure
    // A point 20 pixels above the window's centre, where the figure is drawn; the corner point
    // lies outside it.
    const QPointF figure(window->width() / 2.0, window->height() / 2.0 - 20);
    const QPointF corner(4, 4);
    EXPECT_EQ(window->noteAt(figure), QStringLiteral("Leaves out items in EUR"));
    EXPECT_EQ(window->noteAt(corner), QString());
    // The note must not change where a click leads: both points give the same link, and it is not
    // empty.
    EXPECT_EQ(window->linkAt(figure), window->linkAt(corner));
    EXPECT_FALSE(window->linkAt(figure).isEmpty());
}

TEST_F(WidgetHostTest, RemovingTheLastWidgetDropsAutostartAndAsksToQuit)
{
    int quit = 0;
    QObject::connect(&m_host, &WidgetHost::quitRequested, [&quit] { ++quit; });
    const QString first = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint(0, 0));
    const QString second = m_host.place(WidgetKind::Sparkline, WidgetFamily::Medium, QPoint());
    // One widget is still placed, so the autostart entry has to stay and no quit may be asked for.
    // Only the removal that empties the list does both.
    m_host.remove(first);
    EXPECT_EQ(savedPlacements().size(), 1);
    EXPECT_TRUE(QFile::exists(autostartPath()));
    EXPECT_EQ(quit, 0);
    m_host.remove(second);
    EXPECT_EQ(savedPlacements().size(), 0);
    EXPECT_FALSE(QFile::exists(autostartPath()));
    EXPECT_EQ(quit, 1);
}

TEST_F(WidgetHostTest, ConfiguringSavesTheChoicesAndRerunsTheTimeline)
{
    const QString id = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint());
    const int before = m_host.runner(id)->timelineRequests();
    // The clock is not advanced, so this rerun is immediate, unlike that of reloadAllTimelines(),
    // which waits.
    m_host.configure(id, QJsonObject{{QStringLiteral("style"), QStringLiteral("enhanced")}});
    EXPECT_EQ(savedPlacements()
                  .at(0)[QStringLiteral("configuration")][QStringLiteral("style")]
                  .toString(),
              QStringLiteral("enhanced"));
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before + 1);
    // Shows that the rerun used the new choice and did not merely happen.
    EXPECT_EQ(m_host.runner(id)->currentEntry().style, WidgetDetailStyle::Enhanced);
}

// Joins the host fixture with a table parameter, so each case gets its own host and temporary
// home.
class WidgetHostSaveNoticeTest
    : public WidgetHostTest,
      public ::quillmere::testing::TableRow<::quillmere::testing::SaveNoticeCase> {};

// Every move writes the autostart entry again: on a folder that takes no writes the failure is
// said once for each cause, as the storage notice says the file, and again after a good write.
TABLE_TEST_P(WidgetHostSaveNoticeTest, SaysAFailedAutostartWriteOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    const QString id = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint(0, 0));
    // Started after the first placement, so only lines logged from here on are captured.
    platform::LogCapture log("quillmere.widgethost");
    int x = 0;
    // Each save step moves the widget 10 further right, so x ends at the last position asked for,
    // and the check at the end can tell whether that very move was saved.
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(
        autostartPath(), c.steps, [this, &id, &x] { m_host.moveTo(id, QPoint(x += 10, 0)); }));
    const QStringList expected =
        ::quillmere::testing::blockedSaveLines(autostartPath(), c.said, QStringLiteral("%1"));
    // Only lines that begin with "Could not" are compared, so other messages in this category do
    // not count.
    EXPECT_EQ(::quillmere::testing::messagesStartingWith(log.messages(), u"Could not"), expected);
    EXPECT_EQ(savedPlacements().at(0)[QStringLiteral("x")].toInt(), x); // the move is saved
}

INSTANTIATE_TABLE(Cases, WidgetHostSaveNoticeTest, ::quillmere::testing::kSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WidgetHostTest, PlacedWidgetsAnswerAsTheApplicationReadsThem)
{
    m_host.place(WidgetKind::Dashboard, WidgetFamily::ExtraLarge, QPoint());
    // The host's answer goes through the parser of the application's side, so a field name or
    // family spelling the two disagree on would show here.
    const QList<system::PlacedWidget> placed =
        system::PlacedWidget::listFromJson(m_host.placedWidgetsJson().toUtf8());
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed.first().kind, QStringLiteral("QuillmereDashboard"));
    EXPECT_EQ(placed.first().family, QStringLiteral("extraLarge"));
}

TEST_F(WidgetHostTest, ABurstOfReloadsRerunsEachTimelineOnce)
{
    const QString id = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint());
    const int before = m_host.runner(id)->timelineRequests();
    // Five asks fall into one half-second wait: nothing has run at 0.4 s, and at 0.5 s the
    // timeline runs once. The ask after that starts a new wait and gives a second rerun, so the
    // first burst does not use up later ones.
    for (int i = 0; i < 5; ++i) {
        m_host.reloadAllTimelines();
    }
    m_clock.advance(0.4);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before);
    m_clock.advance(0.1);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before + 1);
    m_host.reloadAllTimelines();
    m_clock.advance(0.5);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before + 2);
}

TEST_F(WidgetHostTest, WakingFromSleepRerunsAtOnce)
{
    const QString id = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint());
    const int before = m_host.runner(id)->timelineRequests();
    // True stands for going to sleep and leaves the timeline alone; false stands for waking and
    // reruns it with no time passing on the clock.
    m_host.reloadAfterSleep(true);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before);
    m_host.reloadAfterSleep(false);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before + 1);
}

// Saved at another scale or on a screen since unplugged: the widget comes back whole on the
// screen nearest its place, and its saved place is kept for when that screen returns.
TEST_F(WidgetHostTest, AWidgetSavedOffEveryScreenIsShownInsideOne)
{
    // Written through a separate store on the same path before start(), so the host finds these
    // places as if left by an earlier run. One lies far to the right, the other starts left of
    // zero.
    ASSERT_TRUE(WidgetPlacementStore(placementsPath())
                    .save({{QStringLiteral("far"),
                            WidgetKind::Focus,
                            WidgetFamily::Small,
                            {},
                            QPoint(5000, 40)},
                           {QStringLiteral("edge"),
                            WidgetKind::Sparkline,
                            WidgetFamily::Medium,
                            {},
                            QPoint(-300, 100)}}));
    m_host.start({});
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect desktop = screen->availableGeometry();
    for (const QString& id : {QStringLiteral("far"), QStringLiteral("edge")}) {
        const WidgetWindow* shown = m_host.window(id);
        ASSERT_NE(shown, nullptr);
        // The whole frame has to fit the area free of panels and docks, not merely touch it.
        EXPECT_TRUE(desktop.contains(shown->frameGeometry()))
            << id.toStdString() << " at " << shown->x() << "," << shown->y();
    }
    // Showing the widget elsewhere must not write the corrected place back over the saved one.
    EXPECT_EQ(savedPlacements().at(0)[QStringLiteral("x")].toInt(), 5000);
}

// The saved rectangle holds the widget's place and size, since how much of it is still on a screen
// depends on both.
struct ShownCase {
    const char* name;
    QList<QRect> screens;
    QRect saved;
    QPoint expected;
};

const QRect kLaptop(0, 0, 1280, 800);
const QRect kLeftHalf(0, 0, 1000, 800);
const QRect kRightHalf(1000, 0, 1000, 800);

// The rule turns on half the widget. At x = 1195 a width of 170 leaves 1280 - 1195 = 85 on the
// screen, exactly half, and it stays. At 1196 only 84 are left, so it moves to 1280 - 170 - 24 =
// 1086. A widget with half on each of two screens stays too. One larger than the screen goes to
// the corner without a margin, and with no screens the place is returned unchanged.
const ShownCase kShownCases[] = {
    {"InsideStays", {kLaptop}, QRect(100, 100, 170, 170), QPoint(100, 100)},
    {"HalfOnStays", {kLaptop}, QRect(1195, 100, 170, 170), QPoint(1195, 100)},
    {"JustUnderHalfOnComesInside", {kLaptop}, QRect(1196, 100, 170, 170), QPoint(1086, 100)},
    // Placed at the right edge at scale 1.0, read back on the same screen at 1.25.
    {"MostlyOffComesInsideTheMargin", {kLaptop}, QRect(1212, 100, 338, 158), QPoint(918, 100)},
    {"AboveTheTopComesDown", {kLaptop}, QRect(100, -500, 170, 170), QPoint(100, 24)},
    {"OffEveryScreenGoesToTheNearest",
     {kLaptop, QRect(1280, 0, 1920, 1080)},
     QRect(5000, 40, 170, 170),
     QPoint(3006, 40)},
    {"IntoTheScreenHoldingTheMostOfIt",
     {kLeftHalf, kRightHalf},
     QRect(1900, 700, 400, 400),
     QPoint(1576, 376)},
    {"SpanningTwoScreensStays",
     {kLeftHalf, kRightHalf},
     QRect(900, 100, 200, 100),
     QPoint(900, 100)},
    {"LargerThanTheScreenGoesToItsCorner",
     {QRect(0, 0, 300, 200)},
     QRect(1000, 1000, 364, 382),
     QPoint(0, 0)},
    {"NoScreenKeepsThePlace", {}, QRect(5000, 40, 170, 170), QPoint(5000, 40)},
};

class ShownPositionTest : public quillmere::testing::TableTest<ShownCase> {};

TABLE_TEST_P(ShownPositionTest, ComesBackInSight)
{
    const ShownCase& c = GetParam();
    // 24 is the margin kept to the screen's edge when a widget is moved. For the place at 5000,
    // the nearer screen ends at 1280 + 1920 = 3200, so x becomes 3200 - 170 - 24 = 3006, while y =
    // 40 already fits and is kept.
    EXPECT_EQ(shownPosition(c.saved, c.screens, 24), c.expected);
}

INSTANTIATE_TABLE(Cases, ShownPositionTest, kShownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetPlacementStoreTest, AFileThatDoesNotDecodeIsSetAsideAndReadsEmpty)
{
    const quillmere::testing::TempHome home;
    // The text breaks off in the middle of an object, so it is not valid JSON.
    const QString path = home.write(QStringLiteral("widgets.json"), "[{\"kind\":");
    const WidgetPlacementStore store(path);
    const WidgetPlacementStore::Loaded loaded = store.load();
    EXPECT_TRUE(loaded.placements.isEmpty());
    ASSERT_TRUE(loaded.problem);
    EXPECT_TRUE(loaded.problem->contains(QStringLiteral("set aside")));
    // The file is moved, not copied: the old name is free again and the unreadable text is kept
    // beside it under ".damaged".
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged")));
}

TEST(WidgetPlacementStoreTest, EntriesThisVersionCannotUseAreSkipped)
{
    const quillmere::testing::TempHome home;
    // Only the first entry is usable: the second asks for a size its kind does not come in, and
    // the third names an unknown kind.
    const QString path =
        home.write(QStringLiteral("widgets.json"),
                   R"([{"id":"a","kind":"QuillmereFocus","family":"small","x":1,"y":2},
            {"id":"b","kind":"QuillmereFocus","family":"large","x":1,"y":2},
            {"id":"c","kind":"QuillmereGone","family":"small","x":1,"y":2}])");
    const WidgetPlacementStore::Loaded loaded = WidgetPlacementStore(path).load();
    ASSERT_EQ(loaded.placements.size(), 1);
    EXPECT_EQ(loaded.placements.first().id, QStringLiteral("a"));
    // Skipping single entries is not reported as a problem, unlike a file that does not decode at
    // all.
    EXPECT_FALSE(loaded.problem);
}

TEST(WidgetPlacementStoreTest, SavedPlacementsLoadBack)
{
    const quillmere::testing::TempHome home;
    const WidgetPlacementStore store(home.file(QStringLiteral("cfg/widgets.json")));
    // The negative x and the nested configuration are there because both have to come back
    // unchanged; the whole list is compared, not single fields.
    const QList<WidgetPlacement> placements{
        {QStringLiteral("x"), WidgetKind::AccountsLimit, WidgetFamily::Medium,
         QJsonObject{{QStringLiteral("limit"), QStringLiteral("fiveHour")}}, QPoint(-20, 30)}};
    ASSERT_TRUE(store.save(placements));
    EXPECT_EQ(store.load().placements, placements);
}

class WidgetPlacementSaveNoticeTest
    : public ::quillmere::testing::TableTest<::quillmere::testing::SaveNoticeCase> {
protected:
    quillmere::testing::TempHome m_home;
};

// Every move saves the placements again: on a folder that takes no writes the failure is said
// once for each cause, as the storage notice says the file, and again after a good save.
TABLE_TEST_P(WidgetPlacementSaveNoticeTest, SaysAFailedSaveOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    const QString path = m_home.file(QStringLiteral("cfg/widgets.json"));
    const WidgetPlacementStore store(path);
    platform::LogCapture log("quillmere.widgethost");
    int x = 0;
    // The result is dropped on purpose, as some steps are meant to fail and the log is what gets
    // checked. The position changes each time, so no two saves carry the same content.
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [&store, &x] {
        (void)store.save({{QStringLiteral("x"), WidgetKind::Focus, WidgetFamily::Small,
                           QJsonObject(), QPoint(x += 10, 0)}});
    }));
    const QStringList expected =
        ::quillmere::testing::blockedSaveLines(path, c.said, QStringLiteral("%1"));
    // Here the whole log is compared without a filter, so any extra line from the store fails the
    // case.
    EXPECT_EQ(log.messages(), expected);
}

INSTANTIATE_TABLE(Cases, WidgetPlacementSaveNoticeTest, ::quillmere::testing::kSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::extension
