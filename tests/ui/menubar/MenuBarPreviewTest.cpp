/*
 * Checks the picture that previews the menu bar. For a list of segments,
 * MenuBarLabel::previewContent must be as wide as the renderer for one or for several segments
 * makes it, and must carry no sections. The MenuBarPreview widget is then checked to redraw by
 * itself when a preference changes. The remaining tests cover the label's smaller parts: the
 * digits of an account badge, the room that badge takes, the warning glyph and the favicon.
 */
#include "ui/menubar/MenuBarPreview.h"

#include "accounts/AccountTagColor.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;
using core::ToolID;

MenuBarSegment previewSegment(ToolID tool, const char* text)
{
    MenuBarSegment s;
    s.toolID = tool;
    s.text = QString::fromUtf8(text);
    s.dangerLevel = MenuBarDangerLevel::Normal;
    return s;
}

// Names the renderer whose width the preview must match: renderSingleSegment for Single,
// renderSegments for Several. Nothing stands for a null image.
enum class Form { Nothing, Single, Several };

struct PreviewCase {
    const char* name;
    QList<MenuBarSegment> segments;
    // Decides the form for a lone segment without a tint: 42% of the whole bar is Single, the same
    // segment of a tool's row is Several.
    bool wholeBar;
    Form form;
};

// A tint alone moves a lone segment of the whole bar from Single to Several.
MenuBarSegment tinted(MenuBarSegment s)
{
    s.accountTint = accounts::AccountTagColor::Blue;
    return s;
}

const PreviewCase kPreviewCases[] = {
    {"NoSegmentShowsNothing", {}, true, Form::Nothing},
    {"OneSegmentOfTheWholeBar", {previewSegment(ToolID::Claude, "42%")}, true, Form::Single},
    {"OneSegmentOfAToolRow", {previewSegment(ToolID::Claude, "42%")}, false, Form::Several},
    {"TintedSegmentKeepsItsTint",
     {tinted(previewSegment(ToolID::Claude, "42%"))},
     true,
     Form::Several},
    {"TwoSegments",
     {previewSegment(ToolID::Claude, "42%"), previewSegment(ToolID::Codex, "7%")},
     true,
     Form::Several},
};

// Each row runs once per scale, so five rows at 1.0 and 2.0 give ten tests.
class MenuBarPreviewContentTest : public ::testing::TestWithParam<std::tuple<PreviewCase, double>> {
};

TEST_P(MenuBarPreviewContentTest, DrawsTheFormTheStatusItemWouldWithoutSections)
{
    const auto& [c, scale] = GetParam();
    const MenuBarLabel label(MenuBarSettings{}, false, scale);
    const LabelImage preview = label.previewContent(c.segments, c.wholeBar);

    switch (c.form) {
    case Form::Nothing:
        EXPECT_TRUE(preview.image.isNull());
        // A null image has no size to compare and nothing to save, so the checks after the switch
        // are left out.
        return;
    case Form::Single:
        EXPECT_DOUBLE_EQ(preview.width, label.renderSingleSegment(c.segments.first()).width);
        break;
    case Form::Several:
        EXPECT_DOUBLE_EQ(preview.width, label.renderSegments(c.segments, false).width);
        break;
    }
    EXPECT_TRUE(preview.sections.isEmpty());
    EXPECT_EQ(preview.image.devicePixelRatio(), scale);
    // Width is in points and the image in pixels, rounded up so that a fraction of a pixel is not
    // cut off: 30.2 points at a scale of 2 need 61 pixels.
    EXPECT_EQ(preview.image.width(), static_cast<int>(std::ceil(preview.width * scale)));
    preview.image.save(quillmere::testing::renderFile(
        QStringLiteral("menubar-preview-%1@%2x.png").arg(QString::fromUtf8(c.name)).arg(scale)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuBarPreviewContentTest,
                         ::testing::Combine(::testing::ValuesIn(kPreviewCases),
                                            ::testing::Values(1.0, 2.0)),
                         [](const auto& testCase) {
                             // Gives names such as TwoSegmentsAt2x. The cast to int matters:
                             // std::to_string of the double would write 2.000000, and gtest takes
                             // no dot in a test name.
                             return std::string(std::get<0>(testCase.param).name) + "At" +
                                    std::to_string(static_cast<int>(std::get<1>(testCase.param))) +
                                    "x";
                         });

class MenuBarPreviewTest : public ::testing::Test {
protected:
    MenuBarPreviewTest()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
    }

    // Must stay declared before m_preferences, whose file lies inside it: members are built in
    // this order and destroyed in the reverse one.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
};

TEST_F(MenuBarPreviewTest, RedrawsWhenAnAppearancePreferenceChanges)
{
    MenuBarPreview preview(m_preferences, true);
    preview.setSegments(
        {previewSegment(ToolID::Claude, "42%"), previewSegment(ToolID::Codex, "7%")});
    const double normal = preview.label().width;
    ASSERT_GT(normal, 0);
    EXPECT_EQ(preview.accessibleName(), QStringLiteral("Tray preview"));

    // Nothing is called on the preview after this and no event loop runs, so it has to notice the
    // change and redraw within this call.
    m_preferences.setDouble(QStringLiteral("QM.menuBarFontSizeMultiplier"), 2.0);

    EXPECT_GT(preview.label().width, normal);
    EXPECT_GE(preview.sizeHint().width(), static_cast<int>(preview.label().width));
}

struct BadgeCase {
    const char* name;
    bool hasIcon;
    std::optional<QString> label;
    std::optional<QString> expected;
};

// Digits are gathered from the whole label and joined: "Work 1 of 2" gives 12. Without an icon to
// sit beside, or without a digit, the result is nullopt and not an empty string.
const BadgeCase kBadgeCases[] = {
    {"DigitsInOrder", true, QStringLiteral("Work 1 of 2"), QStringLiteral("12")},
    {"NoIconNoBadge", false, QStringLiteral("Work 1"), std::nullopt},
    {"NoLabelNoBadge", true, std::nullopt, std::nullopt},
    {"NoDigitNoBadge", true, QStringLiteral("Work"), std::nullopt},
};

class AccountBadgeDigitsTest : public ::quillmere::testing::TableTest<BadgeCase> {};

TABLE_TEST_P(AccountBadgeDigitsTest, TakesTheLabelsDigitsBesideAnIcon)
{
    const BadgeCase& c = GetParam();
    MenuBarSegment s = previewSegment(ToolID::Claude, "42%");
    s.accountLabel = c.label;
    EXPECT_EQ(MenuBarLabel::accountBadgeDigits(c.hasIcon, s), c.expected);
}

INSTANTIATE_TABLE(Cases, AccountBadgeDigitsTest, kBadgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MenuBarGlyphTest, BadgeTakesRoomOnlyOnAFlatLine)
{
    const QFont font = labelFont(7, QFont::Light);
    MenuBarSettings stacked;
    // With the default settings the badge adds no width, even though there is a digit to show.
    EXPECT_EQ(MenuBarLabel(stacked, false, 2).badgeWidth(QStringLiteral("1"), false, font), 0);
    MenuBarSettings flat;
    flat.fontSizeMultiplier = 2.0; // taller than the bar: one line
    const MenuBarLabel label(flat, false, 2);
    const double plain = label.badgeWidth(QStringLiteral("1"), false, font);
    EXPECT_GT(plain, 2.0);
    // The flag adds exactly 6 to the plain badge's width. As the next check shows, it adds nothing
    // when there is no badge.
    EXPECT_DOUBLE_EQ(label.badgeWidth(QStringLiteral("1"), true, font), plain + 6.0);
    EXPECT_EQ(label.badgeWidth(std::nullopt, true, font), 0);
}

TEST(MenuBarGlyphTest, WarningGlyphAndFaviconAreDrawnAtTheScale)
{
    // The glyph is optional, so the ASSERT has to come before it is dereferenced. Its image height
    // counts pixels: 24 at a scale of 2 are 12 points.
    const std::optional<WarningGlyph> warning =
        MenuBarLabel(MenuBarSettings{}, false, 2).warningGlyph();
    ASSERT_TRUE(warning);
    EXPECT_GT(warning->width, 0);
    EXPECT_EQ(warning->image.height(), 24);

    const QImage favicon = MenuBarLabel::faviconImage(2);
    // deviceIndependentSize divides by the pixel ratio, so 32 by 32 pixels at a ratio of 2 count
    // as 16 by 16.
    EXPECT_EQ(favicon.deviceIndependentSize(), QSizeF(16, 16));
    favicon.save(quillmere::testing::renderFile(QStringLiteral("menubar-favicon@2x.png")));
}

} // namespace
} // namespace quillmere::ui::menubar
