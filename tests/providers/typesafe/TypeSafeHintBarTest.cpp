/*
 * Renders the hint bar and reads its label to check that steps which warn get an orange tint and
 * bold text while the others stay plain. A step goes in through showStep(), and the result is read
 * back from an off-screen image, from the font of the child QLabel or from text(). The table run
 * shows a warning step first and then the step under test, on the same bar.
 */
#include "providers/typesafe/TypeSafeHintBar.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QFont>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::typesafe {
namespace {

QImage typeSafeBarImage(TypeSafeHintBar& bar)
{
    // heightForWidth() gives -1 for a widget without such a height; 60 pixels then keep the image
    // from being empty.
    bar.resize(600, bar.heightForWidth(600) > 0 ? bar.heightForWidth(600) : 60);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, so a plain bar keeps the white of the
    // fill at (2, 2).
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The first nine characters name the picture: "sign-in page" gives
    // typesafe-hint-sign-in-p.png.
    image.save(quillmere::testing::renderFile(
        QStringLiteral("typesafe-hint-") +
        bar.step().logDescription().left(9).replace(QLatin1Char(' '), QLatin1Char('-')) +
        QStringLiteral(".png")));
    return image;
}

TEST(TypeSafeHintBarTest, WarningStepsStandOut)
{
    TypeSafeHintBar bar;
    EXPECT_EQ(bar.text(), TypeSafeConsoleStep{}.hint());
    const QImage plain = typeSafeBarImage(bar);
    EXPECT_EQ(plain.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_FALSE(bar.findChild<QLabel*>()->font().bold());

    bar.showStep(TypeSafeConsoleStep{TypeSafeConsoleStep::Kind::linkSent, {}});
    const QImage warning = typeSafeBarImage(bar);
    // Orange at 18 % over white.
    const QColor tinted = warning.pixelColor(2, 2);
    EXPECT_EQ(tinted.red(), 255);
    EXPECT_NEAR(tinted.green(), 236, 2);
    // The orange has no blue, so 18 % of it leaves 255 × 0.82 ≈ 209.
    EXPECT_NEAR(tinted.blue(), 209, 2);
    EXPECT_TRUE(bar.findChild<QLabel*>()->font().bold());
    EXPECT_TRUE(bar.text().startsWith(QStringLiteral("Don’t open the link")));
}

struct HintFontCase {
    const char* name;
    TypeSafeConsoleStep step;
    QFont::Weight weight;
};

const HintFontCase kHintFontCases[] = {
    {"Other", {TypeSafeConsoleStep::Kind::other, {}}, QFont::Normal},
    {"LinkSent", {TypeSafeConsoleStep::Kind::linkSent, {}}, QFont::Bold},
    {"CodeEntry", {TypeSafeConsoleStep::Kind::codeEntry, {}}, QFont::Normal},
    {"Refused", {TypeSafeConsoleStep::Kind::refused, QStringLiteral("ratelimited")}, QFont::Bold},
};

class TypeSafeHintFontTest : public ::quillmere::testing::TableTest<HintFontCase> {};

// The hint is small print, 11 points at every step; only the steps that warn are bold.
TABLE_TEST_P(TypeSafeHintFontTest, IsSmallAndBoldOnlyWhereItWarns)
{
    const HintFontCase& c = GetParam();
    TypeSafeHintBar bar;
    // From a warning step, so a plain step has to undo the bold.
    bar.showStep(TypeSafeConsoleStep{TypeSafeConsoleStep::Kind::refused, QStringLiteral("x")});
    bar.showStep(c.step);
    const QFont font = bar.findChild<QLabel*>()->font();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 11.0);
    EXPECT_EQ(font.weight(), c.weight);
}

// Google Test takes only letters, digits and underscores in these names, and each must be unique
// within the table.
INSTANTIATE_TABLE(Steps, TypeSafeHintFontTest, kHintFontCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::typesafe
