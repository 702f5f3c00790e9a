#include "widgets/extension/WidgetHost.h"

#include "base/Clock.h"
#include "support/TempHome.h"
#include "system/WidgetCenter.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// A host over a temporary home, a manual clock and a payload that reads as one fresh record.
class WidgetHostTest : public ::testing::Test {
protected:
    WidgetHostTest()
        : m_host(m_clock, environment())
    {
    }

    WidgetHost::Environment environment() const
    {
        return {
            WidgetPlacementStore(placementsPath()),
            system::AutostartEntry(m_home.file(QStringLiteral(".config")),
                                   system::DesktopEntryName{QStringLiteral("quillmere-widgets"),
                                                            QStringLiteral("Quillmere Widgets"),
                                                            QStringLiteral("--gallery"), false}),
            QStringLiteral("/opt/quillmere/quillmere-widgets"),
            [] {
                return std::pair(payloadOf({record(QStringLiteral("claude"))}),
                                 WidgetStore::ReadStatus::Ok);
            },
            [](const WidgetSelfReport&) {}};
    }
    QString placementsPath() const { return m_home.file(QStringLiteral("widgets.json")); }
    QString autostartPath() const
    {
        return m_home.file(QStringLiteral(".config/autostart/quillmere-widgets.desktop"));
    }
    QJsonArray savedPlacements() const
    {
        QFile file(placementsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{kNow};
    WidgetHost m_host;
};

TEST_F(WidgetHostTest, PlacingSavesTheWidgetAndKeepsTheHostStartingAtLogin)
{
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
    m_host.moveTo(id, QPoint(300, 200));
    EXPECT_EQ(savedPlacements().at(0)[QStringLiteral("x")].toInt(), 300);
    EXPECT_EQ(savedPlacements().at(0)[QStringLiteral("y")].toInt(), 200);
}

TEST_F(WidgetHostTest, RemovingTheLastWidgetDropsAutostartAndAsksToQuit)
{
    int quit = 0;
    QObject::connect(&m_host, &WidgetHost::quitRequested, [&quit] { ++quit; });
    const QString first = m_host.place(WidgetKind::Focus, WidgetFamily::Small, QPoint(0, 0));
    const QString second = m_host.place(WidgetKind::Sparkline, WidgetFamily::Medium, QPoint());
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
    m_host.configure(id, QJsonObject{{QStringLiteral("style"), QStringLiteral("enhanced")}});
    EXPECT_EQ(savedPlacements()
                  .at(0)[QStringLiteral("configuration")][QStringLiteral("style")]
                  .toString(),
              QStringLiteral("enhanced"));
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before + 1);
    EXPECT_EQ(m_host.runner(id)->currentEntry().style, WidgetDetailStyle::Enhanced);
}

TEST_F(WidgetHostTest, PlacedWidgetsAnswerAsTheApplicationReadsThem)
{
    m_host.place(WidgetKind::Dashboard, WidgetFamily::ExtraLarge, QPoint());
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
    m_host.reloadAfterSleep(true);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before);
    m_host.reloadAfterSleep(false);
    EXPECT_EQ(m_host.runner(id)->timelineRequests(), before + 1);
}

TEST(WidgetPlacementStoreTest, AFileThatDoesNotDecodeIsSetAsideAndReadsEmpty)
{
    const quillmere::testing::TempHome home;
    const QString path = home.write(QStringLiteral("widgets.json"), "[{\"kind\":");
    const WidgetPlacementStore store(path);
    const WidgetPlacementStore::Loaded loaded = store.load();
    EXPECT_TRUE(loaded.placements.isEmpty());
    ASSERT_TRUE(loaded.problem);
    EXPECT_TRUE(loaded.problem->contains(QStringLiteral("set aside")));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged")));
}

TEST(WidgetPlacementStoreTest, EntriesThisVersionCannotUseAreSkipped)
{
    const quillmere::testing::TempHome home;
    const QString path =
        home.write(QStringLiteral("widgets.json"),
                   R"([{"id":"a","kind":"QuillmereFocus","family":"small","x":1,"y":2},
            {"id":"b","kind":"QuillmereFocus","family":"large","x":1,"y":2},
            {"id":"c","kind":"QuillmereGone","family":"small","x":1,"y":2}])");
    const WidgetPlacementStore::Loaded loaded = WidgetPlacementStore(path).load();
    ASSERT_EQ(loaded.placements.size(), 1);
    EXPECT_EQ(loaded.placements.first().id, QStringLiteral("a"));
    EXPECT_FALSE(loaded.problem);
}

TEST(WidgetPlacementStoreTest, SavedPlacementsLoadBack)
{
    const quillmere::testing::TempHome home;
    const WidgetPlacementStore store(home.file(QStringLiteral("cfg/widgets.json")));
    const QList<WidgetPlacement> placements{
        {QStringLiteral("x"), WidgetKind::AccountsLimit, WidgetFamily::Medium,
         QJsonObject{{QStringLiteral("limit"), QStringLiteral("fiveHour")}}, QPoint(-20, 30)}};
    ASSERT_TRUE(store.save(placements));
    EXPECT_EQ(store.load().placements, placements);
}

} // namespace
} // namespace quillmere::widgets::extension
