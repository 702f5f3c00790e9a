/*
 * Renders lists of menu bar segments and checks the image's size and the sections that say which
 * stretch belongs to which tool or account. The fixture builds a new label for each call from
 * shared settings, so a test changes a setting and renders again to compare the two results. The
 * sections from one rendering are also fed to the click router, which ties what is drawn to where
 * a click goes. Widths and section bounds are in points, while the image's own size is in pixels.
 */
#include "ui/menubar/MenuBarLabel.h"

#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;
using core::ToolID;

// Sets only the tool, text and danger level. A test sets further fields on the returned copy, so
// whatever it leaves alone keeps the defaults of MenuBarSegment.
MenuBarSegment segment(ToolID tool, const char* text,
                       MenuBarDangerLevel level = MenuBarDangerLevel::Normal)
{
    MenuBarSegment s;
    s.toolID = tool;
    s.text = QString::fromUtf8(text);
    s.dangerLevel = level;
    return s;
}

// Where the rendered images go, to be looked at by hand.
QString imagePath(const QString& name)
{
    // The file name carries no extension; it is added here. Names must differ between tests, or a
    // later image would replace an earlier one.
    return quillmere::testing::renderFile(QStringLiteral("menubar-images/") + name +
                                          QStringLiteral(".png"));
}

class MenuBarLabelTest : public ::testing::Test {
protected:
    // Built anew on each call, so a change to m_settings made before the call is in effect for
    // that rendering. The default scale of 2 is why the saved images are named @2x.
    MenuBarLabel label(double scale = 2.0) const { return MenuBarLabel(m_settings, false, scale); }

    MenuBarSettings m_settings;
};

TEST_F(MenuBarLabelTest, SectionsRouteEachClickToTheToolDrawnThere)
{
    MenuBarSegment claudeRight = segment(ToolID::Claude, "W: 40%");
    const QList<MenuBarSegment> segments = {
        segment(ToolID::Claude, "42%"),
        claudeRight,
        segment(ToolID::Codex, "12%", MenuBarDangerLevel::Caution),
        segment(ToolID::Gemini, "\u2014", MenuBarDangerLevel::Idle),
    };
    // The second argument is the compact flag; false asks for the regular layout.
    const LabelImage image = label().renderSegments(segments, false);
    ASSERT_FALSE(image.image.isNull());
    image.image.save(imagePath(QStringLiteral("several-segments@2x")));

    // Claude's two columns form one section; Codex and Gemini one each.
    ASSERT_EQ(image.sections.size(), 3);
    EXPECT_EQ(image.sections[0].toolID, ToolID::Claude);
    EXPECT_EQ(image.sections[1].toolID, ToolID::Codex);
    EXPECT_EQ(image.sections[2].toolID, ToolID::Gemini);
    EXPECT_DOUBLE_EQ(image.sections[0].start, 0.0);
    // The first section starts at 0 and the last ends at the image's width, so no margin at either
    // edge is left outside the sections.
    EXPECT_DOUBLE_EQ(image.sections[2].end, image.width);
    // Tools are 8 points apart.
    EXPECT_DOUBLE_EQ(image.sections[1].start - image.sections[0].end, 8.0);

    MenuBarSectionRouter router;
    // The router needs the width that belongs to these sections. With it, a view 40 points wider
    // than the image has 20 spare points on each side, so a click at 21 lands at 1 in the image,
    // inside Claude's section.
    router.setSections(image.sections, image.width);
    const struct {
        double x;
        ToolID tool;
    } clicks[] = {
        {1.0, ToolID::Claude},
        {image.sections[0].end - 1, ToolID::Claude},
        {(image.sections[1].start + image.sections[1].end) / 2, ToolID::Codex},
        {image.width - 1, ToolID::Gemini},
        // Beyond the ends: the nearest section.
        {image.width + 40, ToolID::Gemini},
        {-10, ToolID::Claude},
    };
    for (const auto& click : clicks) {
        // The ASSERT comes before the dereference below, since an empty result would make reading
        // toolID undefined.
        const std::optional<MenuBarSection> hit = router.sectionAt(click.x);
        ASSERT_TRUE(hit) << click.x;
        EXPECT_EQ(hit->toolID, click.tool) << "click at " << click.x;
    }
    // A view wider than the image centres it.
    EXPECT_EQ(router.sectionAt(20.0 + 1.0, image.width + 40.0)->toolID, ToolID::Claude);
}

// Among several segments a usage-pool segment's front column is its tool's icon, not the pool's.
TEST_F(MenuBarLabelTest, APoolSegmentAmongOthersShowsItsToolsIcon)
{
    // Renders the same two segments with only the pool flag changed and returns the strip holding
    // the first icon. The crop is counted in pixels: 13 points at scale 2 make 26. The second
    // segment matters, because the rule under test is for a pool segment among others.
    const auto frontColumn = [this](bool pool) {
        MenuBarSegment first = segment(ToolID::Claude, "42%");
        first.isUsagePool = pool;
        const LabelImage image =
            label().renderSegments({first, segment(ToolID::Codex, "12%")}, false);
        // The icon is 13 points wide at the left edge, drawn at a scale of 2.
        return image.image.copy(0, 0, 26, image.image.height());
    };
    const QImage pool = frontColumn(true);
    // Two null images would compare equal, so the strip must be shown to exist before the
    // comparison means anything.
    ASSERT_FALSE(pool.isNull());
    EXPECT_EQ(pool, frontColumn(false));
}

TEST_F(MenuBarLabelTest, AccountsOfOneToolAreSeparateSections)
{
    // Same tool as the first segment, but with an account label and selection ID that the first
    // lacks. That is enough to split them, whereas two columns of one tool without account details
    // share a section. The gap of 8 points is the same as between tools.
    MenuBarSegment work = segment(ToolID::Claude, "42%");
    work.accountLabel = QStringLiteral("Work 2");
    work.accountSelectionID = QStringLiteral("acct-2");
    const QList<MenuBarSegment> segments = {segment(ToolID::Claude, "10%"), work};
    const LabelImage image = label().renderSegments(segments, false);
    ASSERT_EQ(image.sections.size(), 2);
    EXPECT_EQ(image.sections[1].accountSelectionID, QStringLiteral("acct-2"));
    EXPECT_DOUBLE_EQ(image.sections[1].start - image.sections[0].end, 8.0);
}

TEST_F(MenuBarLabelTest, OutlineMarkerWidensAndHeightensTheImage)
{
    MenuBarSegment busy = segment(ToolID::Claude, "42%");
    busy.isInUse = true;
    const QList<MenuBarSegment> segments = {busy, segment(ToolID::Codex, "12%")};
    // Rendered before the marker is changed, so this is the baseline with the default marker.
    const LabelImage highlight = label().renderSegments(segments, false);
    m_settings.inUseMarker = MenuBarInUseMarker::Outline;
    const LabelImage outline = label().renderSegments(segments, false);
    outline.image.save(imagePath(QStringLiteral("outline@2x")));
    EXPECT_DOUBLE_EQ(outline.width - highlight.width, 7.0);
    EXPECT_DOUBLE_EQ(outline.height - highlight.height, 3.0);
    EXPECT_DOUBLE_EQ(outline.sections[0].start, 0.0);
    // The busy section takes the whole 7 points of extra width: its start stays at 0 and its end
    // moves by as much as the image grew.
    EXPECT_DOUBLE_EQ(outline.sections[0].end, highlight.sections[0].end + 7.0);
}

TEST_F(MenuBarLabelTest, ImagesAreDrawnAtTheDevicePixelRatio)
{
    const QList<MenuBarSegment> segments = {segment(ToolID::Claude, "42%"),
                                            segment(ToolID::Codex, "12%")};
    const LabelImage one = label(1.0).renderSegments(segments, false);
    const LabelImage two = label(2.0).renderSegments(segments, false);
    // Width in points does not depend on the scale; only the pixel count does. A height of 22
    // pixels at scale 1 becomes 44 at scale 2.
    EXPECT_DOUBLE_EQ(one.width, two.width);
    EXPECT_EQ(one.image.height(), 22);
    EXPECT_EQ(two.image.height(), 44);
    EXPECT_DOUBLE_EQ(two.image.devicePixelRatio(), 2.0);
}

TEST_F(MenuBarLabelTest, TintedOrHomeSingleSegmentIsDrawnWithSections)
{
    MenuBarSegment tinted = segment(ToolID::Claude, "42%");
    tinted.accountTint = accounts::AccountTagColor::Blue;
    // A plain single segment yields no sections, so finding one here shows that the tint changed
    // how it was drawn.
    EXPECT_EQ(label().normalContent({tinted}, {}).sections.size(), 1);
    m_settings.monochrome = true; // tints are not drawn in monochrome
    EXPECT_TRUE(label().normalContent({tinted}, {}).sections.isEmpty());
    MenuBarSegment home = segment(ToolID::Claude, "42%");
    // Monochrome is still on from the step above, so the section found below comes from
    // routesToHome and not from a tint.
    home.routesToHome = true;
    const LabelImage image = label().normalContent({home}, {});
    ASSERT_EQ(image.sections.size(), 1);
    EXPECT_TRUE(image.sections.first().routesToHome);
}

TEST_F(MenuBarLabelTest, OneSegmentHasNoSectionsAndNoneShowsTheEmptyImage)
{
    // The help text passed in is for the empty case, hence the word "unused" here; with no
    // segments it comes back in helpText.
    const LabelImage single =
        label().normalContent({segment(ToolID::Claude, "42%")}, QStringLiteral("unused"));
    EXPECT_TRUE(single.sections.isEmpty());
    single.image.save(imagePath(QStringLiteral("single@2x")));
    const LabelImage empty = label().normalContent({}, QStringLiteral("Nothing to show"));
    EXPECT_DOUBLE_EQ(empty.width, 25.0);
    EXPECT_EQ(empty.helpText, QStringLiteral("Nothing to show"));
}

TEST_F(MenuBarLabelTest, StackedAndCountdownSegmentsRender)
{
    // One segment for each variant: a delta beside the reading, a second line of text, and a reset
    // countdown that also needs a reconnect.
    MenuBarSegment paced = segment(ToolID::Claude, "S: 42%");
    paced.delta = QStringLiteral("\u25B23%");
    MenuBarSegment second = segment(ToolID::Codex, "61%", MenuBarDangerLevel::Alert);
    second.secondaryText = QStringLiteral("W: 2h 5m");
    MenuBarSegment countdown = segment(ToolID::Gemini, "1h 30m", MenuBarDangerLevel::Alert);
    countdown.isResetCountdown = true;
    countdown.needsReconnect = true;
    const QList<MenuBarSegment> segments = {paced, second, countdown};
    for (const bool compact : {false, true}) {
        const LabelImage image = label().renderSegments(segments, compact);
        ASSERT_FALSE(image.image.isNull());
        image.image.save(imagePath(compact ? QStringLiteral("stacked-compact@2x")
                                           : QStringLiteral("stacked@2x")));
        // Neither layout may merge or drop a tool. How the stacked text looks is left to the saved
        // images.
        EXPECT_EQ(image.sections.size(), 3);
    }
}

// A reading's digits stand in cells of one width, so the label keeps its width as the figures
// change: with a font whose "1" and "8" differ, "11%" and "88%" take the same room, flat or
// stacked, on one segment or among several.
TEST_F(MenuBarLabelTest, ReadingsKeepTheirWidthAsTheirDigitsChange)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    // With digits of equal width the two readings would match whatever the label did, so without
    // the uneven font the test is skipped instead of passing for no reason.
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    // Returns three widths in a fixed order: one flat segment, one stacked segment, then three
    // segments together with a delta among them.
    const auto widths = [this](const char* first, const char* second) {
        MenuBarSegment stacked = segment(ToolID::Codex, first);
        stacked.secondaryText = QString::fromUtf8(second);
        MenuBarSegment paced = segment(ToolID::Gemini, first);
        paced.delta = QStringLiteral("\u25B2") + QString::fromUtf8(second);
        const QList<MenuBarSegment> several = {segment(ToolID::Claude, first), stacked, paced};
        return std::array{label().renderSingleSegment(segment(ToolID::Claude, first)).width,
                          label().renderSingleSegment(stacked).width,
                          label().renderSegments(several, false).width};
    };
    const std::array ones = widths("11%", "W: 11%");
    const std::array eights = widths("88%", "W: 88%");
    for (std::size_t i = 0; i < ones.size(); ++i) {
        // The index printed on failure names the layout: 0 is flat, 1 is stacked, 2 is several
        // segments.
        EXPECT_DOUBLE_EQ(ones[i], eights[i]) << i;
    }
}

} // namespace
} // namespace quillmere::ui::menubar
