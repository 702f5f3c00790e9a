#include "app/TrayMenu.h"

#include "base/Clock.h"
#include "model/AppViewModelFixture.h"
#include "platform/LogCapture.h"
#include "support/OtherMacCards.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>

namespace quillmere::app::testing {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

class TrayMenuTest : public AppViewModelFixture {
protected:
    TrayMenuTest()
    {
        model().setEnabledToolIDs({ToolID::Gemini, ToolID::Kimi});
        reading(ToolID::Gemini, "42%", MenuBarDangerLevel::Normal, 42);
        reading(ToolID::Kimi, "91%", MenuBarDangerLevel::Alert, 91);
    }

    void reading(ToolID tool, const char* text, MenuBarDangerLevel danger, double percent)
    {
        fake(tool).text = QString::fromUtf8(text);
        fake(tool).danger = danger;
        fake(tool).percent = percent;
    }

    TrayMenu& tray()
    {
        if (!m_tray) {
            m_tray = std::make_unique<TrayMenu>(model(), m_preferences, m_clock);
        }
        return *m_tray;
    }

    base::ManualClock m_clock;
    std::unique_ptr<TrayMenu> m_tray;
};

TEST_F(TrayMenuTest, ToolTipCarriesEverySegment)
{
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini: 42%\nKimi: 91%"));
}

TEST_F(TrayMenuTest, ToolTipOfAToolOfflineSaysTheFiguresAreCached)
{
    fake(ToolID::Kimi).unreachable = true;
    EXPECT_EQ(
        tray().toolTip(),
        QStringLiteral("Gemini: 42%\nKimi: 91%\nNo internet connection. Showing cached data."));
}

TEST_F(TrayMenuTest, RingsStyleToolTipDescribesEveryRingGroup)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"), QStringLiteral("rings"));
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini: Usage 58% left\nKimi: Usage 9% left"));
}

TEST_F(TrayMenuTest, ToolTipWithNothingToShowIsTheEmptyStatus)
{
    model().setEnabledToolIDs({});
    EXPECT_EQ(tray().toolTip(), model().menuBarEmptyStatusText());
}

TEST_F(TrayMenuTest, TrayIconIsSquare)
{
    const QSizeF size = tray().trayImage().deviceIndependentSize();
    EXPECT_GT(size.width(), 0);
    EXPECT_EQ(size.width(), size.height());
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"),
                            QStringLiteral("comboNumber"));
    const QSizeF combo = tray().trayImage().deviceIndependentSize();
    EXPECT_EQ(combo.width(), combo.height());
}

// A new reading reaches the icon and the tool tip at the next turn of the event loop, however
// many changes arrive in one turn, not at the next timed redraw.
TEST_F(TrayMenuTest, FollowsANewReadingAtOnce)
{
    tray();
    QSignalSpy readings(&model(), &AppViewModel::readingsChanged);
    const int updates = tray().iconUpdates();
    reading(ToolID::Gemini, "55%", MenuBarDangerLevel::Normal, 55);
    Q_EMIT fake(ToolID::Gemini).changes().changed();
    reading(ToolID::Kimi, "93%", MenuBarDangerLevel::Alert, 93);
    Q_EMIT fake(ToolID::Kimi).changes().changed();
    Q_EMIT fake(ToolID::Kimi).changes().changed();
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini: 42%\nKimi: 91%")); // not yet
    QCoreApplication::processEvents();
    EXPECT_EQ(readings.size(), 1);
    EXPECT_EQ(tray().iconUpdates(), updates + 1);
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini: 55%\nKimi: 93%"));
    ASSERT_EQ(tray().trayContent().readings.size(), 2);
    EXPECT_EQ(tray().trayContent().readings[0].figure, QStringLiteral("55"));
    EXPECT_EQ(tray().trayContent().readings[1].figure, QStringLiteral("93"));
    // An announcement that changes nothing gives the tray no new icon.
    Q_EMIT fake(ToolID::Gemini).changes().changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(tray().iconUpdates(), updates + 1);
}

// Five tools in an icon of 22 points: two figures, and the tool tip names the three left out.
TEST_F(TrayMenuTest, ToolTipNamesTheToolsTheIconHasNoRoomFor)
{
    model().setEnabledToolIDs(
        {ToolID::Gemini, ToolID::Kimi, ToolID::Qwen, ToolID::Mistral, ToolID::Venice});
    reading(ToolID::Qwen, "12%", MenuBarDangerLevel::Normal, 12);
    reading(ToolID::Mistral, "30%", MenuBarDangerLevel::Normal, 30);
    reading(ToolID::Venice, "7%", MenuBarDangerLevel::Normal, 7);
    ASSERT_EQ(tray().iconSide(), 22.0); // the offscreen desktop tells no icon geometry
    ASSERT_EQ(tray().trayContent().readings.size(), 5);
    const QStringList lines = tray().toolTip().split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.last(), QStringLiteral("Not in the icon: Qwen, Mistral, Venice"));
}

// A tool without a reading is not drawn as a ring at "0", which would read as nothing used.
struct NoReadingCase {
    const char* name;
    const char* text;
    bool inactive;
};

const NoReadingCase kNoReadingCases[] = {
    {"WindowWithoutData", "0%", true},
    // Offline before the first reply: the loading text is no reading either.
    {"FirstReadingStillLoading", "...", false},
};

class TrayNoReadingTest : public TrayMenuTest,
                          public ::quillmere::testing::TableRow<NoReadingCase> {};

TABLE_TEST_P(TrayNoReadingTest, IconShowsTheEmptyForm)
{
    const NoReadingCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.menuBarHideInactive"), false);
    model().setEnabledToolIDs({ToolID::Kimi});
    model().setMenuBarEnabledToolIDs({ToolID::Kimi});
    reading(ToolID::Kimi, c.text, MenuBarDangerLevel::Normal, 0);
    fake(ToolID::Kimi).inactive = c.inactive;
    ASSERT_EQ(model().menuBarSegments(false).size(), 1);
    const QImage placeholder = tray().trayImage();
    model().setEnabledToolIDs({});
    tray().redraw();
    EXPECT_EQ(placeholder, tray().trayImage());
}

INSTANTIATE_TABLE(Cases, TrayNoReadingTest, kNoReadingCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(TrayMenuTest, AReadingOfZeroIsDrawnAsARing)
{
    model().setEnabledToolIDs({ToolID::Kimi});
    model().setMenuBarEnabledToolIDs({ToolID::Kimi});
    reading(ToolID::Kimi, "0%", MenuBarDangerLevel::Normal, 0);
    const QImage ring = tray().trayImage();
    model().setEnabledToolIDs({});
    tray().redraw();
    EXPECT_NE(ring, tray().trayImage());
}

// The first tool in the order has no reading: the icon draws the tool that has one, as if the
// first were not there, and the tool tip still names both.
TEST_F(TrayMenuTest, IconDrawsTheToolsWithAReadingWhenTheFirstHasNone)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarHideInactive"), false);
    // Gemini's window has no data yet: it keeps its place in the label but carries no reading.
    reading(ToolID::Gemini, "0%", MenuBarDangerLevel::Idle, 0);
    fake(ToolID::Gemini).inactive = true;
    ASSERT_EQ(model().menuBarSegments(false).size(), 2);
    const QImage withGemini = tray().trayImage();
    withGemini.save(quillmere::testing::binaryFile(QStringLiteral("tray-kimi-after-gemini.png")));
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini: 0%\nKimi: 91%"));
    model().setEnabledToolIDs({ToolID::Kimi});
    tray().redraw();
    EXPECT_EQ(withGemini, tray().trayImage());
    model().setEnabledToolIDs({});
    tray().redraw();
    EXPECT_NE(withGemini, tray().trayImage()); // not the empty form
}

// Both tools read: both rings, in the tool order.
TEST_F(TrayMenuTest, IconDrawsEveryReadingInOrder)
{
    const QImage both = tray().trayImage();
    both.save(quillmere::testing::binaryFile(QStringLiteral("tray-gemini-kimi.png")));
    const auto swapped = [this] {
        QList<ToolID> order = model().toolOrder();
        order.swapItemsAt(order.indexOf(ToolID::Gemini), order.indexOf(ToolID::Kimi));
        model().setToolOrder(order);
        tray().redraw();
    };
    swapped();
    EXPECT_NE(both, tray().trayImage());
    swapped();
    EXPECT_EQ(both, tray().trayImage());
}

// The panel's look comes from the desktop's colour scheme, not from the application's palette.
TEST_F(TrayMenuTest, IconFollowsTheDesktopsColourScheme)
{
    const QString group = QStringLiteral("org.freedesktop.appearance");
    const QString key = QStringLiteral("color-scheme");
    EXPECT_FALSE(tray().isDarkPanel()); // the test palette is light and no portal answers
    const QImage light = tray().trayImage();
    tray().colorScheme().settingChanged(group, key, QDBusVariant(QVariant(1u)));
    EXPECT_TRUE(tray().isDarkPanel());
    EXPECT_NE(tray().trayImage(), light); // drawn again at once
    tray().colorScheme().settingChanged(group, key, QDBusVariant(QVariant(2u)));
    EXPECT_FALSE(tray().isDarkPanel());
    EXPECT_EQ(tray().trayImage(), light);
}

// The icon's rows are its sections: a click on a figure opens the popover on that tool.
TEST_F(TrayMenuTest, LeftClickOnAFigureSelectsItsToolAndAsksForThePopover)
{
    model().setHomeSelected(true);
    QSignalSpy popover(&tray(), &TrayMenu::popoverRequested);
    const QRect icon(1500, 0, 22, 22); // two figures: Gemini above, Kimi below
    tray().activateAt(QPoint(1510, 16), icon);
    EXPECT_EQ(popover.size(), 1);
    EXPECT_FALSE(model().isHomeSelected());
    EXPECT_EQ(model().selectedToolID(), ToolID::Kimi);
    tray().activateAt(QPoint(1510, 4), icon);
    EXPECT_EQ(model().selectedToolID(), ToolID::Gemini);
    EXPECT_EQ(popover.size(), 2);
}

// Where the desktop does not say where the icon is, no tool is guessed: the popover opens on
// what was shown last, as for a click that hits no section.
TEST_F(TrayMenuTest, LeftClickWithoutTheIconsPlaceKeepsTheSelection)
{
    model().setSelectedToolID(ToolID::Gemini);
    QSignalSpy popover(&tray(), &TrayMenu::popoverRequested);
    tray().activateAt(QPoint(1510, 16), QRect());
    EXPECT_EQ(popover.size(), 1);
    EXPECT_EQ(model().selectedToolID(), ToolID::Gemini); // not Kimi, the alerting one
}

TEST_F(TrayMenuTest, SectionClicksOffOnlyAsksForThePopover)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarSectionClicks"), false);
    model().setSelectedToolID(ToolID::Gemini);
    QSignalSpy popover(&tray(), &TrayMenu::popoverRequested);
    tray().activate();
    EXPECT_EQ(popover.size(), 1);
    EXPECT_EQ(model().selectedToolID(), ToolID::Gemini);
}

TEST_F(TrayMenuTest, IslandClicksMapToTheToolUnderThePointer)
{
    tray();
    const QList<ui::menubar::MenuBarSection> sections = tray().router().sections();
    ASSERT_EQ(sections.size(), 2);
    const double width = tray().router().imageWidth();
    tray().clickAt(sections[0].start + 1, width);
    EXPECT_EQ(model().selectedToolID(), ToolID::Gemini);
    tray().clickAt(sections[1].end - 1, width);
    EXPECT_EQ(model().selectedToolID(), ToolID::Kimi);
}

TEST_F(TrayMenuTest, ContextMenuOffersOpenAddWidgetSettingsAndQuit)
{
    tray();
    QMenu& menu = tray().contextMenu();
    Q_EMIT menu.aboutToShow();
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Open Quillmere"), QStringLiteral("Add Widget\u2026"),
                           QStringLiteral("-"), QStringLiteral("Settings\u2026"),
                           QStringLiteral("-"), QStringLiteral("Quit")}));
}

// Hiding and showing a tool again belong to the popover's menus, not to the tray's.
TEST_F(TrayMenuTest, MutedToolHasNoEntryInTheTrayMenu)
{
    model().mute(ToolID::Kimi, m_clock.now() + 3600);
    tray();
    QMenu& menu = tray().contextMenu();
    Q_EMIT menu.aboutToShow();
    for (const QAction* action : menu.actions()) {
        EXPECT_EQ(action->menu(), nullptr) << action->text().toStdString();
        EXPECT_NE(action->text(), QStringLiteral("Kimi"));
    }
}

TEST_F(TrayMenuTest, MuteEndsAtItsResetOnTheClock)
{
    tray();
    model().mute(ToolID::Kimi, m_clock.now() + 3600);
    EXPECT_EQ(tray().router().sections().size(), 0); // one segment left: no sections
    m_clock.advance(3599);
    EXPECT_TRUE(model().mutedToolIDs().contains(ToolID::Kimi));
    m_clock.advance(1);
    EXPECT_FALSE(model().mutedToolIDs().contains(ToolID::Kimi));
    EXPECT_EQ(tray().router().sections().size(), 2);
}

// A click on the drawn label while the popover is open, at the centre of section `target`.
struct OpenClickCase {
    const char* name;
    bool homeShown;
    ToolID selected;
    int target;
    bool switchesTo; // else the click closes the popover
};

const OpenClickCase kOpenClickCases[] = {
    {"OtherToolSwitches", false, ToolID::Gemini, 1, true},
    {"ShownToolCloses", false, ToolID::Kimi, 1, false},
    {"ToolBehindHomeSwitches", true, ToolID::Kimi, 1, true},
};

class TrayMenuSwitchWhileOpenTest : public TrayMenuTest,
                                    public ::quillmere::testing::TableRow<OpenClickCase> {};

TABLE_TEST_P(TrayMenuSwitchWhileOpenTest, ClickOnTheLabelSwitchesOrCloses)
{
    const OpenClickCase& c = GetParam();
    model().setSelectedToolID(c.selected);
    model().setHomeSelected(c.homeShown);
    tray().setPopoverOpen(true);
    const QList<ui::menubar::MenuBarSection> sections = tray().router().sections();
    ASSERT_EQ(sections.size(), 2);
    const QImage& drawn = tray().label().image;
    ASSERT_FALSE(drawn.isNull());
    drawn.save(quillmere::testing::renderFile(QStringLiteral("tray-switch-label.png")));
    const ui::menubar::MenuBarSection& target = sections[c.target];
    QSignalSpy popover(&tray(), &TrayMenu::popoverRequested);

    tray().clickAt((target.start + target.end) / 2, tray().router().imageWidth());

    EXPECT_EQ(popover.size(), c.switchesTo ? 0 : 1);
    if (c.switchesTo) {
        EXPECT_FALSE(model().isHomeSelected());
        EXPECT_EQ(model().selectedToolID(), target.toolID);
    }
}

INSTANTIATE_TABLE(Cases, TrayMenuSwitchWhileOpenTest, kOpenClickCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TrayMenuTest, SwitchWhileOpenIsOffWithSectionClicksOff)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarSectionClicks"), false);
    model().setSelectedToolID(ToolID::Gemini);
    tray().setPopoverOpen(true);
    const ui::menubar::MenuBarSection kimi = tray().router().sections().at(1);
    QSignalSpy popover(&tray(), &TrayMenu::popoverRequested);
    tray().clickAt(kimi.start + 1, tray().router().imageWidth());
    EXPECT_EQ(popover.size(), 1);
    EXPECT_EQ(model().selectedToolID(), ToolID::Gemini);
}

// What the section router logs, and at which level, for the clicks that reach it.
enum class RouterClick {
    None,         // only the tray's start
    OpenOnKimi,   // the popover closed, a click on Kimi's figure
    OpenNowhere,  // the popover closed, a click where the desktop gives no icon place
    SwitchToKimi, // the popover open on Gemini, a click on Kimi in the island
};

struct RouterLogCase {
    const char* name;
    bool sectionClicks;
    RouterClick click;
    QList<platform::LogCapture::Entry> expected;
};

const RouterLogCase kRouterLogCases[] = {
    {"StartSaysEnabled", true, RouterClick::None, {{QtInfoMsg, "router started (enabled=true)"}}},
    {"StartSaysDisabled",
     false,
     RouterClick::None,
     {{QtInfoMsg, "router started (enabled=false)"}}},
    {"OpenClickSaysWhereItLed",
     true,
     RouterClick::OpenOnKimi,
     {{QtInfoMsg, "router started (enabled=true)"},
      {QtInfoMsg, "openClick \u2192 kimi acct=primary"}}},
    {"OpenClickOnNoSectionSaysSo",
     true,
     RouterClick::OpenNowhere,
     {{QtInfoMsg, "router started (enabled=true)"},
      {QtInfoMsg, "openClick: no section under cursor (sections=2, imgW=%1, btn=false)"}}},
    {"OpenClickWithSectionClicksOffSaysNothing",
     false,
     RouterClick::OpenOnKimi,
     {{QtInfoMsg, "router started (enabled=false)"}}},
    // A switch is no opening click: its one line is at debug level.
    {"SwitchWhileOpenSaysOnlyTheSwitch",
     true,
     RouterClick::SwitchToKimi,
     {{QtInfoMsg, "router started (enabled=true)"},
      {QtDebugMsg, "switchWhileOpen \u2192 kimi acct=primary"}}},
};

class TrayMenuRouterLogTest : public TrayMenuTest,
                              public ::quillmere::testing::TableRow<RouterLogCase> {};

TABLE_TEST_P(TrayMenuRouterLogTest, LogsTheRoutersLinesAtTheirLevels)
{
    const RouterLogCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.menuBarSectionClicks"), c.sectionClicks);
    model().setSelectedToolID(ToolID::Gemini);
    const platform::LogCapture log("quillmere.MenuBarRouter");
    tray();
    const QRect icon(1500, 0, 22, 22); // two figures: Gemini above, Kimi below
    switch (c.click) {
    case RouterClick::None:
        break;
    case RouterClick::OpenOnKimi:
        tray().activateAt(QPoint(1510, 16), icon);
        break;
    case RouterClick::OpenNowhere:
        tray().activateAt(QPoint(1510, 16), QRect());
        break;
    case RouterClick::SwitchToKimi: {
        tray().setPopoverOpen(true);
        const ui::menubar::MenuBarSection kimi = tray().router().sections().at(1);
        tray().clickAt(kimi.start + 1, tray().router().imageWidth());
        break;
    }
    }
    QList<platform::LogCapture::Entry> expected = c.expected;
    for (platform::LogCapture::Entry& entry : expected) {
        if (entry.message.contains(QStringLiteral("%1"))) {
            entry.message = entry.message.arg(tray().router().imageWidth(), 0, 'f', 1);
        }
    }
    ASSERT_EQ(log.entries().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log.entries()[i].message, expected[i].message);
        EXPECT_EQ(log.entries()[i].type, expected[i].type) << expected[i].message.toStdString();
    }
}

INSTANTIATE_TABLE(Cases, TrayMenuRouterLogTest, kRouterLogCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The ultra-compact label with scope "pertinent": the alerting tool's glyph and status text.
TEST_F(TrayMenuTest, PertinentScopeShowsTheStatusToolAlone)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"), QStringLiteral("dot"));
    tray();
    EXPECT_EQ(tray().toolTip(), model().pertinentMenuBarStatus().text);
    EXPECT_TRUE(tray().toolTip().startsWith(QStringLiteral("Kimi")));
    EXPECT_TRUE(tray().router().sections().isEmpty());
    EXPECT_DOUBLE_EQ(tray().label().width, 14); // the placeholder dot in the pertinent colour
}

TEST_F(TrayMenuTest, AllScopeNamesEveryToolInTheHelpText)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactScope"), QStringLiteral("all"));
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"),
                            QStringLiteral("comboLogo"));
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini\nKimi")); // no windows: their names
}

// Claude on, without a reading here, and a Claude account "Work" that "Studio" measured five
// minutes ago at 30 %: the tray's one segment is that account's.
class TrayMenuRemoteTest : public TrayMenuTest {
protected:
    TrayMenuRemoteTest()
    {
        model().setEnabledToolIDs({ToolID::Claude});
        sync::OtherMacAccounts::Account account;
        account.id = QStringLiteral("remote:a");
        account.tool.toolID = QStringLiteral("claude");
        account.tool.displayName = QStringLiteral("Claude \u00B7 Work");
        account.macName = QStringLiteral("Studio");
        account.measuredAt = m_clock.now() - 300;
        account.isConnected = true;
        account.cards = {
            quillmere::testing::otherMacUsageCard("session", 30, m_clock.now() + 9000)};
        m_otherMacs.setAccounts({account}, m_clock.now());
    }
};

TEST_F(TrayMenuRemoteTest, ToolTipNamesAnotherComputersAccountByItsTitle)
{
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Claude \u00B7 Work (Studio, 5m ago): 30%"));
}

TEST_F(TrayMenuRemoteTest, GlyphRowNamesAnotherComputersAccountByItsTitle)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactScope"), QStringLiteral("all"));
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"), QStringLiteral("dot"));
    EXPECT_EQ(tray().label().helpText, QStringLiteral("Claude \u00B7 Work (Studio, 5m ago)"));
}

} // namespace
} // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

TEST_F(TrayMenuTest, RingsKeepAnInactiveToolWhenInactiveToolsAreHidden)
{
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"), QStringLiteral("rings"));
    m_preferences.setBool(QStringLiteral("QM.menuBarHideInactive"), true);
    fake(ToolID::Kimi).inactive = true;
    EXPECT_EQ(tray().toolTip(), QStringLiteral("Gemini: Usage 42% used\nKimi: Usage 91% used"));
}

} // namespace
} // namespace quillmere::app::testing
