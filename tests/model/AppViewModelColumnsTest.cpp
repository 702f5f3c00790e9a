/*
 * Checks which menu bar segments a tool with a left and a right column yields, with Gemini as the
 * example. The fixture gives the fake provider its readings, and a test then changes the stored
 * right column, the countdowns or the preferences and asks the model for its segments again. The
 * right column's choice lives in the provider's column state, which is backed by a preference key.
 * Further tests follow the same segments into the tray's tooltip and label, and check which
 * account details they carry.
 */
#include "AppViewModelFixture.h"
#include "app/TrayMenu.h"
#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "support/TableTest.h"

namespace quillmere::app::testing {
namespace {

using core::ColumnCountdown;
using core::MenuBarDangerLevel;
using core::MenuBarSegment;
using core::ToolID;

// The usage is 30 whatever the text says, so the tests tell these readings apart by their text.
// Tint, reconnect and rate limit are left at their defaults.
MenuBarSegment reading(const char* text)
{
    MenuBarSegment segment;
    segment.toolID = ToolID::Gemini;
    segment.text = QString::fromUtf8(text);
    segment.usagePercent = 30;
    return segment;
}

// Gemini reads 42 % in its main ("session") column and offers a weekly one beside it.
class AppViewModelColumnsTest : public AppViewModelFixture {
protected:
    AppViewModelColumnsTest()
    {
        // Filled before the constructor first calls model(); keep it ahead of that call.
        m_columnTools = {ToolID::Gemini};
        model().setEnabledToolIDs({ToolID::Gemini});
        FakeColumnsToolProvider& gemini = columnsFake(ToolID::Gemini);
        gemini.text = QStringLiteral("42%");
        gemini.danger = MenuBarDangerLevel::Normal;
        gemini.percent = 42;
        gemini.left = QStringLiteral("session");
        gemini.offered = {QStringLiteral("session"), QStringLiteral("weekly")};
        // "monthly" has a reading but is missing from the offered list. A stored choice of it is
        // therefore left out because it is not offered, not because there is nothing to show.
        gemini.readouts = {{QStringLiteral("session"), reading("42%")},
                           {QStringLiteral("weekly"), reading("W 30%")},
                           {QStringLiteral("monthly"), reading("M 8%")}};
    }

    QStringList texts() const
    {
        QStringList list;
        for (const MenuBarSegment& segment : m_model->menuBarSegments(false)) {
            list.append(segment.text);
        }
        return list;
    }
};

struct ColumnsCase {
    const char* name;
    std::optional<const char*> right; // the stored choice; nullopt: off
    bool mainSpent;                   // the tool's own reading counts down "S 2h"
    // Whether the tool wants its right column kept beside a main reading that is counting down.
    // Without it the countdown stands alone.
    bool keepsRight;
    std::optional<ColumnCountdown> rightCountdown;
    // Takes the place of the tool's own main reading, except in ultra compact mode.
    std::optional<MenuBarSegment> leftSegment;
    // Counts down in place of leftSegment when the main is spent, so "L 12%" becomes "L 1h" and
    // not the tool's own "S 2h".
    std::optional<ColumnCountdown> leftCountdown;
    bool countdownSwitch;
    bool ultraCompact;
    QStringList expected;
};

// The time comes first and the label second, but the segment shows them the other way round, as "W
// 5d".
const ColumnCountdown kWeekCountdown{QStringLiteral("5d"), QStringLiteral("W")};

// The right column appears when it is offered, differs from the left one and the main is not
// spent. A spent main hides it unless keepsRight is set: "weekly" gives "S 2h" alone, or "S 2h"
// and "W 30%" when kept. With the countdown switch off, a spent main goes back to its plain "42%",
// and the kept right column to "W 30%" in spite of its own countdown.
const ColumnsCase kColumnsCases[] = {
    {"RightColumnOff", std::nullopt, false, false, {}, {}, {}, true, false, {"42%"}},
    {"RightColumnFollowsTheMain",
     "weekly",
     false,
     false,
     {},
     {},
     {},
     true,
     false,
     {"42%", "W 30%"}},
    {"RightColumnRepeatingTheLeftIsLeftOut",
     "session",
     false,
     false,
     {},
     {},
     {},
     true,
     false,
     {"42%"}},
    {"RightColumnNoLongerOfferedIsLeftOut",
     "monthly",
     false,
     false,
     {},
     {},
     {},
     true,
     false,
     {"42%"}},
    {"SpentMainCountsDownAlone", "weekly", true, false, {}, {}, {}, true, false, {"S 2h"}},
    {"SpentMainKeepsTheRightWhenTheToolAsks",
     "weekly",
     true,
     true,
     {},
     {},
     {},
     true,
     false,
     {"S 2h", "W 30%"}},
    {"KeptRightColumnCountsDownToo",
     "weekly",
     true,
     true,
     kWeekCountdown,
     {},
     {},
     true,
     false,
     {"S 2h", "W 5d"}},
    {"NoCountdownsWithTheSwitchOff",
     "weekly",
     true,
     true,
     kWeekCountdown,
     {},
     {},
     false,
     false,
     {"42%", "W 30%"}},
    {"LeftColumnSegmentReplacesTheMain",
     "weekly",
     false,
     false,
     {},
     reading("L 12%"),
     {},
     true,
     false,
     {"L 12%", "W 30%"}},
    {"ReplacedMainCountsDownWithItsOwnCountdown",
     "weekly",
     true,
     false,
     {},
     reading("L 12%"),
     ColumnCountdown{QStringLiteral("1h"), QStringLiteral("L")},
     true,
     false,
     {"L 1h"}},
    {"UltraCompactKeepsTheToolsOwnMain",
     "weekly",
     false,
     false,
     {},
     reading("L 12%"),
     {},
     true,
     true,
     {"42%", "W 30%"}},
};

// Joins the Gemini fixture with a table row, so each case starts from the state set up in the
// fixture's constructor.
class AppViewModelColumnsCaseTest : public AppViewModelColumnsTest,
                                    public ::quillmere::testing::TableRow<ColumnsCase> {};

TABLE_TEST_P(AppViewModelColumnsCaseTest, MainAndRightSegmentsFollowTheColumns)
{
    const ColumnsCase& c = GetParam();
    FakeColumnsToolProvider& gemini = columnsFake(ToolID::Gemini);
    // Off is a stored value of its own, so a row without a choice writes kOff and does not rely on
    // the default.
    gemini.columnState().setRightRaw(c.right ? QString::fromUtf8(*c.right)
                                             : QString(core::MenuBarColumnState::kOff));
    // Rows with an unspent main leave the countdown untouched, so the tool shows its percentage.
    if (c.mainSpent) {
        gemini.countdown = QStringLiteral("2h");
        gemini.countdownLabel = QStringLiteral("S");
    }
    gemini.keepsRight = c.keepsRight;
    gemini.rightCountdown = c.rightCountdown;
    gemini.leftSegment = c.leftSegment;
    gemini.leftCountdown = c.leftCountdown;
    m_preferences.setBool(QStringLiteral("QM.menuBarCountdownWhenMaxed"), c.countdownSwitch);
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), c.ultraCompact);
    EXPECT_EQ(texts(), c.expected);
}

INSTANTIATE_TABLE(Cases, AppViewModelColumnsCaseTest, kColumnsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppViewModelColumnsTest, RightColumnChosenOnAnotherComputerShows)
{
    const QString key = columnsFake(ToolID::Gemini).columnState().rightKey();
    // Written straight to the preferences, past setRightRaw(), as a value arriving from elsewhere
    // would be. The broadcast that names the key then announces the change.
    m_preferences.setString(key, QStringLiteral("weekly"));
    Q_EMIT base::Broadcasts::instance().settingsDidChange({key});
    EXPECT_EQ(texts(), (QStringList{"42%", "W 30%"}));
}

TEST_F(AppViewModelColumnsTest, TrayToolTipAndIslandLabelCarryTheRightColumn)
{
    base::ManualClock clock;
    TrayMenu tray(model(), m_preferences, clock);
    // Measured before the right column is chosen, to have a width to compare with.
    const double alone = tray.label().width;

    columnsFake(ToolID::Gemini).columnState().setRightRaw(QStringLiteral("weekly"));
    // The tray keeps what it drew last, so it has to be redrawn before its tooltip and label are
    // read.
    tray.redraw();

    EXPECT_EQ(tray.toolTip(), QStringLiteral("Gemini: 42%\nGemini: W 30%"));
    // The island shows the tray's label: wider by the right column, still one Gemini section.
    EXPECT_GT(tray.label().width, alone);
    ASSERT_EQ(tray.router().sections().size(), 1);
    EXPECT_EQ(tray.router().sections().first().toolID, ToolID::Gemini);
}

} // namespace
} // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

TEST_F(AppViewModelColumnsTest, ColumnSegmentsSpeakForTheToolsOwnAccount)
{
    FakeColumnsToolProvider& gemini = columnsFake(ToolID::Gemini);
    gemini.columnState().setRightRaw(QStringLiteral("weekly"));
    // This reading has no tint or warning of its own, so whatever the segments show of those must
    // come from the tool and its account.
    gemini.leftSegment = reading("L 12%");
    gemini.reconnect = true;
    gemini.rateLimited = true;
    // "tool:gemini" is the id of the tool's own account, and the colour is stored under it.
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Violet,
                                     QStringLiteral("tool:gemini"));

    const QList<MenuBarSegment> segments = model().menuBarSegments(false);
    ASSERT_EQ(segments.size(), 2);
    // The left column gives the reading; tint, reconnect and rate limit stay the tool's.
    EXPECT_EQ(segments[0].text, QStringLiteral("L 12%"));
    EXPECT_EQ(segments[0].accountTint, accounts::AccountTagColor::Violet);
    EXPECT_TRUE(segments[0].needsReconnect);
    EXPECT_TRUE(segments[0].isRateLimited);
    EXPECT_EQ(segments[1].text, QStringLiteral("W 30%"));
    EXPECT_EQ(segments[1].accountTint, accounts::AccountTagColor::Violet);
    EXPECT_TRUE(segments[1].isRateLimited);
}

} // namespace
} // namespace quillmere::app::testing
