#include "providers/typesafe/TypeSafeHintBar.h"

#include "support/TestPaths.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::providers::typesafe {
namespace {

QImage typeSafeBarImage(TypeSafeHintBar& bar)
{
    bar.resize(600, bar.heightForWidth(600) > 0 ? bar.heightForWidth(600) : 60);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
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
    EXPECT_NEAR(tinted.blue(), 209, 2);
    EXPECT_TRUE(bar.findChild<QLabel*>()->font().bold());
    EXPECT_TRUE(bar.text().startsWith(QStringLiteral("Don’t open the link")));
}

} // namespace
} // namespace quillmere::providers::typesafe
