/*
 * Checks the one-line recommendation row at three levels: the chips it works out for a width, its
 * reaction to clicks and desktop settings, and the pixels it draws. Small builders make the three
 * kinds of line (best, warning, all capped), and the table and the single tests feed them to a
 * view. Mouse events are sent straight to the view and take effect before sendEvent() returns, so
 * results are read at once. The drawing tests reduce motion before rendering, so that a picture
 * does not depend on how far an animation has got.
 */
#include "ui/kit/BestToolNowLineView.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "system/ReducedMotionWatcher.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

using insights::BestToolNowAccount;
using insights::BestToolNowLine;
using Chip = BestToolNowLineView::Chip;

// Without an id the accountID stays as the default constructor left it, which is how a tool's
// plain account differs here from a named one such as "Work".
BestToolNowAccount account(const char* tool, const char* name, const char* id = nullptr)
{
    BestToolNowAccount a;
    a.toolKey = QString::fromUtf8(tool);
    a.name = QString::fromUtf8(name);
    if (id) {
        a.accountID = QString::fromUtf8(id);
    }
    return a;
}

// The target is Codex whatever the percentage, so tests that need a line without one reset it
// themselves.
BestToolNowLine bestLine(double left)
{
    BestToolNowLine line;
    line.text = QStringLiteral("Use Codex");
    line.target = account("codex", "Codex");
    line.kind = insights::BestToolNowBest{left};
    return line;
}

// Builds a warning about the account "Work" with 4 % left. targetLeft counts only together with
// withTarget; passing nullopt gives a target whose percentage is unknown, which is a different
// case from having no target.
BestToolNowLine warningLine(bool withTarget, std::optional<double> targetLeft = 55.0)
{
    BestToolNowLine line;
    line.text = QStringLiteral("Work caps in 12m");
    line.isWarning = true;
    insights::BestToolNowWarning warning;
    warning.atRisk = account("claude", "Work", "w");
    warning.capIn = QStringLiteral("12m");
    warning.atRiskLeft = 4.0;
    if (withTarget) {
        line.target = account("codex", "Codex");
        warning.targetLeft = targetLeft;
    }
    line.kind = warning;
    return line;
}

// The target is set even when backIn is empty, so the table can show that the chip names no tool
// without a reset time.
BestToolNowLine cappedLine(std::optional<QString> backIn)
{
    BestToolNowLine line;
    line.text = QStringLiteral("All capped");
    line.target = account("claude", "Claude");
    line.kind = insights::BestToolNowAllCapped{backIn};
    return line;
}

// One row of the table: the line to show, the width offered to it, and the exact chips expected,
// in drawing order.
struct ChipCase {
    const char* name;
    BestToolNowLine line;
    double width;
    QList<Chip> chips;
};

// The text rounds but the bar does not: 82.5 reads "83% left" while the chip keeps 82.5. A width
// of 60 shortens "Work caps in 12m" to "caps in 12m" and leaves the target's chip as it was. A
// target with an unknown percentage gets a bar of 0 instead of losing its chip. The last chip of
// each row has its final flag set, which is what stretches it over the remaining width.
const ChipCase kChipCases[] = {
    {"RecommendationRoundsThePercentLeft",
     bestLine(82.5),
     400,
     {{Chip::Kind::Account, "codex", "Codex", QStringLiteral("83% left"), 82.5, true}}},
    {"WarningWithoutTargetIsOneStretchedRedChip",
     warningLine(false),
     400,
     {{Chip::Kind::AtRisk, "claude", "Work caps in 12m", std::nullopt, 4.0, true}}},
    {"WarningWithTargetNamesTheAccountWhenItFits",
     warningLine(true),
     600,
     {{Chip::Kind::AtRisk, "claude", "Work caps in 12m", std::nullopt, 4.0, false},
      {Chip::Kind::Account, "codex", "Codex", std::nullopt, 55.0, true}}},
    {"NarrowWarningDropsTheName",
     warningLine(true),
     60,
     {{Chip::Kind::AtRisk, "claude", "caps in 12m", std::nullopt, 4.0, false},
      {Chip::Kind::Account, "codex", "Codex", std::nullopt, 55.0, true}}},
    {"TargetWithoutPercentHasAnEmptyBar",
     warningLine(true, std::nullopt),
     600,
     {{Chip::Kind::AtRisk, "claude", "Work caps in 12m", std::nullopt, 4.0, false},
      {Chip::Kind::Account, "codex", "Codex", std::nullopt, 0.0, true}}},
    {"AllCappedNamesWhatResetsFirst",
     cappedLine(QStringLiteral("2h")),
     400,
     {{Chip::Kind::AllCapped, "claude", "All capped", QStringLiteral("Claude resets in 2h"), 0.0,
       true}}},
    {"AllCappedWithoutResetTime",
     cappedLine(std::nullopt),
     400,
     {{Chip::Kind::AllCapped, "", "All capped", std::nullopt, 0.0, true}}},
};

class BestToolNowLineChipsTest : public ::quillmere::testing::TableTest<ChipCase> {};

TABLE_TEST_P(BestToolNowLineChipsTest, ShowsTheLineAsChips)
{
    const ChipCase& c = GetParam();
    const BestToolNowLineView view(c.line, {});
    EXPECT_EQ(view.chips(c.width), c.chips);
}

INSTANTIATE_TABLE(Cases, BestToolNowLineChipsTest, kChipCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BestToolNowLineViewTest, RecommendationWithoutTargetDrawsNothing)
{
    BestToolNowLine line = bestLine(50);
    // The percentage is still there, so it is the missing target alone that empties the row and
    // makes it unclickable.
    line.target.reset();
    const BestToolNowLineView view(line, {});
    EXPECT_TRUE(view.chips(400).isEmpty());
    EXPECT_FALSE(view.isClickable());
}

TEST(BestToolNowLineViewTest, ClickOpensTheTargetOnceWithTooltip)
{
    QList<BestToolNowAccount> opened;
    BestToolNowLineView view(warningLine(true),
                             [&opened](const BestToolNowAccount& a) { opened.append(a); });
    view.resize(400, 22);
    EXPECT_EQ(view.toolTip(), QStringLiteral("Open Codex"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Work caps in 12m"));
    // The release alone opens the target; no press comes before it. At a height of 22 the point
    // (10, 10) is well inside the rounded end.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    // Fatal unless there is exactly one entry, because first() on an empty list is not allowed.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toolKey, QStringLiteral("codex"));
}

// The row is a capsule: a click in a corner outside the rounded end opens nothing.
TEST(BestToolNowLineViewTest, ClickOutsideTheCapsuleOpensNothing)
{
    int opened = 0;
    BestToolNowLineView view(bestLine(50), [&opened](const BestToolNowAccount&) { ++opened; });
    view.resize(400, 22);
    // A height of 22 gives end circles of radius 11 centred at (11, 11). The point (1, 1) is about
    // 14.1 away from that centre and so outside; the second click hits the centre itself and shows
    // that the row does react.
    QMouseEvent corner(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &corner);
    EXPECT_EQ(opened, 0);
    QMouseEvent inside(QEvent::MouseButtonRelease, QPointF(11, 11), QPointF(11, 11), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &inside);
    EXPECT_EQ(opened, 1);
}

TEST(BestToolNowLineViewTest, WarningWithoutTargetIsNotClickable)
{
    int opened = 0;
    BestToolNowLineView view(warningLine(false),
                             [&opened](const BestToolNowAccount&) { ++opened; });
    view.resize(400, 22);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_EQ(opened, 0);
    // With nothing to open there is no tooltip, but the accessible name still carries the warning
    // for screen readers.
    EXPECT_TRUE(view.toolTip().isEmpty());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Work caps in 12m"));
}

// The bar of a 50 % recommendation fills the chip's left half: the left quarter is darker
// than the right quarter.
// The desktop's reduced-motion setting reaches the line without its host passing it on.
TEST(BestToolNowLineViewTest, FollowsTheDesktopsReducedMotion)
{
    BestToolNowLineView view(bestLine(40), {});
    auto* motion = view.findChild<system::ReducedMotionWatcher*>();
    ASSERT_NE(motion, nullptr);
    // Calls the watcher as a change on the desktop would, without touching the real setting. The
    // meaning is inverted: enable-animations false makes reducesMotion() true.
    motion->settingChanged(QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-animations"), QDBusVariant(false));
    EXPECT_TRUE(view.reducesMotion());
    // Going from 40 to 60 is a change the gauge could animate, so with motion reduced no animation
    // may be running afterwards.
    view.setLine(bestLine(60));
    for (const QVariantAnimation* animation : view.findChildren<QVariantAnimation*>()) {
        EXPECT_NE(animation->state(), QAbstractAnimation::Running);
    }
    motion->settingChanged(QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-animations"), QDBusVariant(true));
    EXPECT_FALSE(view.reducesMotion());
}

TEST(BestToolNowLineViewTest, GaugeFillsThePercentLeft)
{
    BestToolNowLineView view(bestLine(50), {});
    view.setReduceMotion(true);
    view.resize(400, 22);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is filled before the view is drawn over it; the
    // samples would otherwise be unreliable.
    image.fill(Qt::white);
    view.render(&image);
    image.save(quillmere::testing::renderFile(QStringLiteral("best-tool-line.png")));
    // At 50 % the bar ends at x = 200 of 400, so 100 lies inside it and 300 beyond it. Both
    // samples share one height, so they differ only in their place along the bar.
    const QColor left = image.pixelColor(100, 3);
    const QColor right = image.pixelColor(300, 3);
    EXPECT_LT(left.lightness(), right.lightness());
}

// The at-risk chip is drawn in red, the suggested account's chip after the arrow is not.
TEST(BestToolNowLineViewTest, WarningChipIsRed)
{
    BestToolNowLineView view(warningLine(true, 80.0), {});
    view.setReduceMotion(true);
    view.resize(400, 22);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view.render(&image);
    image.save(quillmere::testing::renderFile(QStringLiteral("best-tool-warning.png")));
    // At half the height the capsule reaches the very edge, so x = 3 is already inside the first
    // chip, and 390 lies in the stretched last one. Comparing red with blue instead of exact
    // values leaves the shades free to change.
    const QColor atRisk = image.pixelColor(3, 11);
    EXPECT_GT(atRisk.red(), atRisk.blue());
    const QColor suggested = image.pixelColor(390, 11);
    EXPECT_LE(suggested.red(), suggested.blue());
}

// The red chip's "caps in", the percent left beside an account and the time till the next reset
// set their digits in cells: with a font whose "1" and "8" differ, the line is as wide for 11 as
// for 88, so it holds still as the figures change.
TEST(BestToolNowDigitsTest, TheFiguresKeepTheLinesWidthAsTheyChange)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    // Where all digits are equally wide the expectations would hold whatever the view did, so the
    // test skips itself when the font is not there.
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const auto width = [](BestToolNowLine line) {
        return BestToolNowLineView(std::move(line), {}).sizeHint().width();
    };
    const auto warning = [](const char* capIn) {
        BestToolNowLine line = warningLine(false);
        // std::get throws if the line holds another kind, so this relies on warningLine() storing
        // a warning.
        std::get<insights::BestToolNowWarning>(line.kind).capIn = QString::fromLatin1(capIn);
        return line;
    };
    EXPECT_EQ(width(warning("11m")), width(warning("88m")));
    EXPECT_EQ(width(bestLine(11)), width(bestLine(88)));
    EXPECT_EQ(width(cappedLine(QStringLiteral("11m"))), width(cappedLine(QStringLiteral("88m"))));
}

} // namespace
} // namespace quillmere::ui::kit
