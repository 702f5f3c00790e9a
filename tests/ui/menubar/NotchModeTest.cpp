/*
 * Checks which presentation is chosen, how large and where the island and its panel are, and which
 * readings appear beside the housing. Two tables drive the choice of presentation and the
 * detection of the gap; the other tests build their own sizing or segments. The geometry tests
 * work in plain rectangles, so they need no real display. Many expected sizes are written as sums,
 * each term being one part of the width or height.
 */
#include "ui/menubar/NotchMode.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;
using core::ToolID;

// A 1512 x 982 screen with a 200 x 32 housing in the middle of its top edge.
const QRectF kNotchModeScreen(0, 0, 1512, 982);
// Centred: (1512 - 200) / 2 = 656, so the middle is x = 756. The expected sizes below build on the
// 200 width and 32 height.
const NotchGeometry kGeometry{QRectF(656, 0, 200, 32), kNotchModeScreen};

// --- Presentation: setting × detection ---------------------------------------------------

struct PresentationCase {
    // Becomes part of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char* name;
    bool settingOn;
    bool detected;
    NotchPresentation expected;
};

// All four combinations. With the setting off, detection makes no difference; with it on,
// detection picks between the housing and a floating island.
const PresentationCase kPresentationCases[] = {
    {"OffWithoutNotch", false, false, NotchPresentation::StatusItem},
    {"OffWithNotch", false, true, NotchPresentation::StatusItem},
    {"OnWithNotch", true, true, NotchPresentation::Notch},
    {"OnWithoutNotchFloats", true, false, NotchPresentation::Floating},
};

class PresentationTest : public ::quillmere::testing::TableTest<PresentationCase> {};

TABLE_TEST_P(PresentationTest, SettingAndDetectionChooseThePresentation)
{
    const PresentationCase& c = GetParam();
    EXPECT_EQ(
        resolveNotchPresentation(c.settingOn, c.detected ? std::optional(kGeometry) : std::nullopt),
        c.expected);
}

INSTANTIATE_TABLE(Cases, PresentationTest, kPresentationCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(NotchDetection, LinuxScreensHaveNoHousing)
{
    EXPECT_FALSE(NotchGeometry::detect());
}

struct AreaCase {
    const char* name;
    double leftRight; // the left area's right edge
    double rightLeft; // the right area's left edge
    // Height of the strip at the top of the screen; it becomes the housing's height, and zero
    // means there is none.
    double inset;
    bool found;
};

// Both limits are pinned at their edges: a gap of 40 passes and 39 fails, while 1057 - 300 = 757
// is just over half of 1512 (756) and is refused.
const AreaCase kAreaCases[] = {
    {"Gap200", 656, 856, 32, true},      {"Gap40IsEnough", 700, 740, 32, true},
    {"Gap39IsNot", 700, 739, 32, false}, {"GapOverHalfTheScreen", 300, 1057, 32, false},
    {"NoTopInset", 656, 856, 0, false},
};

class AreaTest : public ::quillmere::testing::TableTest<AreaCase> {};

TABLE_TEST_P(AreaTest, HousingLiesBetweenTheTopAreas)
{
    const AreaCase& c = GetParam();
    const std::optional<NotchGeometry> geometry =
        NotchGeometry::fromTopAreas(kNotchModeScreen, QRectF(0, 0, c.leftRight, 32),
                                    QRectF(c.rightLeft, 0, 1512 - c.rightLeft, 32), c.inset);
    // Must be the fatal form: if the optional were unexpectedly empty, the dereference below would
    // be undefined behaviour.
    ASSERT_EQ(geometry.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(geometry->notch, QRectF(c.leftRight, 0, c.rightLeft - c.leftRight, c.inset));
    }
}

INSTANTIATE_TABLE(Cases, AreaTest, kAreaCases,
                  [](const auto& c) { return std::string(c.param.name); });

// --- Geometry on a fake screen -----------------------------------------------------------

TEST(NotchGeometry, PeekWithMeasuredRowUsesTheWiderOfBodyAndRow)
{
    // The body is 200 + 2 * 30 = 260, which beats the row's 200. The island is then 16 wider, 276,
    // and the panel adds another 12, giving 288.
    NotchSizing sizing;
    sizing.earWidth = 30; // b = 260
    sizing.peekRowWidth = 200;
    EXPECT_EQ(notchIslandSize(NotchPhase::Peek, kGeometry, sizing), QSizeF(276, 58));
    EXPECT_EQ(notchBottomRadius(NotchPhase::Peek, kGeometry, true), 16);
    EXPECT_EQ(notchPanelFrame(NotchPhase::Peek, true, kGeometry, sizing).width(), 288);
}

TEST(NotchGeometry, UnmeasuredExpandedIslandIs320WideAndAtMost490Tall)
{
    // The default ears make b = 200 + 2 * 46. The height is the housing's 32 plus the 490 limit,
    // 522, while the panel takes the full screen height of 982.
    const NotchSizing sizing; // b = 292
    EXPECT_EQ(notchIslandSize(NotchPhase::Expanded, kGeometry, sizing), QSizeF(320, 522));
    const QRectF frame = notchPanelFrame(NotchPhase::Expanded, false, kGeometry, sizing);
    EXPECT_EQ(frame.size(), QSizeF(340 + 12 + 96, 982));
    EXPECT_EQ(frame.top(), 0);
}

TEST(NotchGeometry, MeasuredExpandedPanelAddsShadowRoom)
{
    // The 96 is 48 of room on both sides, matched by 48 below; nothing is added above, because the
    // panel hangs from the top edge.
    NotchSizing sizing;
    sizing.contentSize = QSizeF(400, 300);
    const QRectF frame = notchPanelFrame(NotchPhase::Expanded, true, kGeometry, sizing);
    EXPECT_EQ(frame.size(), QSizeF(420 + 12 + 96, 32 + 300 + 10 + 48));
    EXPECT_DOUBLE_EQ(frame.center().x(), kGeometry.notch.center().x());
}

TEST(NotchGeometry, CollapsedPanelNearTheLeftEdgeIsPushedRightOntoTheScreen)
{
    // The housing's centre is x = 40 and the panel is 164 wide, so centring would start it at -42.
    // Clamping to 0 moves the panel's centre to 82, leaving the housing 42 to its left.
    const NotchGeometry nearEdge{QRectF(10, 0, 60, 32), kNotchModeScreen};
    const QRectF frame = notchPanelFrame(NotchPhase::Collapsed, true, nearEdge, NotchSizing());
    EXPECT_EQ(frame, QRectF(0, 0, 60 + 92 + 12, 32));
    // The island view shifts by the housing's offset from the panel's centre: leftward.
    EXPECT_LT(nearEdge.notch.center().x() - frame.center().x(), 0);
}

TEST(NotchGeometry, FloatingIslandHoldsTheLabelAtTheTopCentre)
{
    // The screen starts at x = 100, so its centre is 600, not 500. The 200 x 22 label grows to 212
    // x 28, and 600 - 106 = 494.
    const NotchGeometry floating =
        NotchGeometry::floating(QRectF(100, 0, 1000, 800), QSizeF(200, 22));
    EXPECT_EQ(floating.notch, QRectF(494, 0, 212, 28));
    NotchSizing noEars;
    noEars.earWidth = 0;
    const QRectF frame = notchPanelFrame(NotchPhase::Collapsed, true, floating, noEars);
    EXPECT_DOUBLE_EQ(frame.center().x(), 600);
    EXPECT_EQ(frame.size(), QSizeF(212 + 12, 28));
}

TEST(NotchGeometry, EarWidthIsClamped)
{
    // These results fit the text width plus 20, held within 36 to 84: 120 is cut to 84, 20 is
    // raised to 36, and 30 gives 50 untouched.
    EXPECT_EQ(notchEarWidth(100), 84);
    EXPECT_EQ(notchEarWidth(0), 36);
    EXPECT_EQ(notchEarWidth(30), 50);
}

// --- Readings ----------------------------------------------------------------------------

MenuBarSegment notchModeSegment(ToolID tool, QString text,
                                std::optional<QString> account = std::nullopt)
{
    MenuBarSegment s;
    s.toolID = tool;
    s.text = std::move(text);
    s.accountSelectionID = std::move(account);
    return s;
}

TEST(NotchReadings, LeadDropsTheMetricLetter)
{
    const QList<MenuBarSegment> segments{
        notchModeSegment(ToolID::Claude, QStringLiteral("S: 42%"))};
    const NotchReading lead =
        NotchReading::leadReading(ToolID::Claude, MenuBarDangerLevel::Caution, segments);
    EXPECT_EQ(lead.text, QStringLiteral("42%"));
    EXPECT_EQ(lead.color, NotchReading::levelColor(MenuBarDangerLevel::Caution));
    // With no lead tool the reading is still a usable value, marked by its id and an empty text.
    const NotchReading none =
        NotchReading::leadReading(std::nullopt, MenuBarDangerLevel::Alert, {});
    EXPECT_EQ(none.id, QStringLiteral("none"));
    EXPECT_FALSE(none.toolID);
    EXPECT_TRUE(none.text.isEmpty());
}

TEST(NotchReadings, PeekRowSkipsLeadKeepsItsSecondLineAndOneEntryPerAccount)
{
    // Claude's first segment is the lead, so only its second line shows. The two acct-2 segments
    // merge into one entry. A bare dash is dropped unless it is a reset countdown, an inactive
    // segment is dropped, and "..." stays.
    MenuBarSegment claude = notchModeSegment(ToolID::Claude, QStringLiteral("42%"));
    claude.secondaryText = QStringLiteral("W 10%");
    MenuBarSegment dash = notchModeSegment(ToolID::Kimi, QStringLiteral("\u2014"));
    MenuBarSegment countdown = notchModeSegment(ToolID::Qwen, QStringLiteral("\u2014"));
    countdown.isResetCountdown = true;
    MenuBarSegment stale = notchModeSegment(ToolID::Gemini, QStringLiteral("30%"));
    stale.isInactive = true;
    const QList<MenuBarSegment> segments{
        claude,
        notchModeSegment(ToolID::Claude, QStringLiteral("10%"), QStringLiteral("acct-2")),
        notchModeSegment(ToolID::Claude, QStringLiteral("11%"), QStringLiteral("acct-2")),
        dash,
        countdown,
        stale,
        notchModeSegment(ToolID::Codex, QStringLiteral("...")),
    };
    const QList<NotchReading> readings = NotchReading::readings(ToolID::Claude, segments);
    QStringList ids;
    for (const NotchReading& reading : readings) {
        ids.append(reading.id);
    }
    // An entry takes its account's id if it has one, otherwise the tool's name. Order follows the
    // segments.
    EXPECT_EQ(ids, (QStringList{"claude-second", "acct-2", "qwen", "codex"}));
}

TEST(NotchReadings, AtMostFourReadingsAndTheirWidth)
{
    QList<MenuBarSegment> segments;
    for (const ToolID tool :
         {ToolID::Kimi, ToolID::Qwen, ToolID::Grok, ToolID::Zai, ToolID::Venice, ToolID::Nous}) {
        segments.append(notchModeSegment(tool, QStringLiteral("5%")));
    }
    const QList<NotchReading> readings = NotchReading::readings(std::nullopt, segments);
    ASSERT_EQ(readings.size(), 4);
    // A fractional width shows that text is rounded up, to 10. Four entries of 28 and three gaps
    // of 16 make 160.
    const auto tenPoints = [](const QString&) { return 9.2; };
    EXPECT_EQ(NotchReading::peekRowWidth(readings, tenPoints), 4 * (12 + 6 + 10) + 3 * 16);
    EXPECT_FALSE(NotchReading::peekRowWidth({}, tenPoints));
}

} // namespace
} // namespace quillmere::ui::menubar
