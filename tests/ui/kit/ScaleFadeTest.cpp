/*
 * Checks a fade that scales a widget about its centre, from the formula up to the two calls that
 * start it. scaleFadeFrame() is compared as plain numbers, ScaleFadeEffect by the pixels it draws,
 * and scaleFadeIn() and scaleFadeOut() by what they leave on the widgets right after the call. The
 * tests run no event loop in between, so the animations are seen at their start.
 */
#include "ui/kit/ScaleFade.h"

#include "support/TableTest.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

struct FrameCase {
    const char* name;
    double progress;
    double fromScale;
    ScaleFadeFrame expected;
};

const FrameCase kFrameCases[] = {
    {"StartsSmallAndClear", 0.0, 0.85, {0.85, 0.0}},
    {"HalfWayBetween", 0.5, 0.85, {0.925, 0.5}},
    {"EndsWhole", 1.0, 0.85, {1.0, 1.0}},
    {"BelowZeroHeldAtStart", -0.2, 0.85, {0.85, 0.0}},
    {"FullSizeOnlyFades", 0.3, 1.0, {1.0, 0.3}},
};

class ScaleFadeFrameTest : public ::quillmere::testing::TableTest<FrameCase> {};

TABLE_TEST_P(ScaleFadeFrameTest, ScalesAroundTheCentreWhileFading)
{
    const FrameCase& c = GetParam();
    const ScaleFadeFrame frame = scaleFadeFrame(c.progress, c.fromScale);
    EXPECT_DOUBLE_EQ(frame.scale, c.expected.scale);
    EXPECT_DOUBLE_EQ(frame.opacity, c.expected.opacity);
}

INSTANTIATE_TABLE(Cases, ScaleFadeFrameTest, kFrameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A square that paints itself red all over.
class RedSquare : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::red);
    }
};

QImage rendered(QWidget& host)
{
    QImage image(host.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the host's own background, so a pixel that no child paints
    // keeps alpha 0.
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// At half way a square of 100 drawn at 0.5 scale covers 25...75 and is half transparent.
TEST(ScaleFadeEffectTest, DrawsItsSourceScaledAboutTheCentreAndFaded)
{
    QWidget host;
    host.resize(100, 100);
    auto* square = new RedSquare(&host);
    square->setGeometry(0, 0, 100, 100);
    // From a scale of 0, progress 0.5 gives both a scale and an opacity of 0.5; 0.5 × 255 is the
    // alpha of about 128 expected inside the square.
    auto* effect = new ScaleFadeEffect(0.0, square);
    square->setGraphicsEffect(effect);
    effect->setProgress(0.5);
    const QImage image = rendered(host);
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(90, 50).alpha(), 0);
    EXPECT_NEAR(image.pixelColor(50, 50).alpha(), 128, 2);
    EXPECT_NEAR(image.pixelColor(30, 70).alpha(), 128, 2);
}

// A red view inside a shown host, as a footer's line sits in the footer.
class ScaleFadeTest : public ::testing::Test {
protected:
    ScaleFadeTest()
    {
        host.resize(100, 40);
        view->setGeometry(10, 5, 80, 30);
        // A view that is not on screen is not animated, so the host must be shown; its child is
        // shown with it.
        host.show();
    }

    // Declared before view, whose initializer needs it as parent; as parent it also deletes the
    // view.
    QWidget host;
    RedSquare* view = new RedSquare(&host);
};

TEST_F(ScaleFadeTest, ComingInStartsFromNothingAtTheSmallSize)
{
    ASSERT_TRUE(scaleFadeIn(*view, 180));
    const auto* effect = qobject_cast<ScaleFadeEffect*>(view->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->progress(), 0.0);
    EXPECT_EQ(rendered(host).pixelColor(50, 20).alpha(), 0);
}

TEST_F(ScaleFadeTest, GoingLaysAShrinkingPictureAtTheViewsPlace)
{
    ASSERT_TRUE(scaleFadeOut(*view, 180));
    const QList<QLabel*> pictures = host.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // The view itself is no QLabel, so the one label found beside it is the picture.
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.first()->geometry(), view->geometry());
    const auto* effect = qobject_cast<ScaleFadeEffect*>(pictures.first()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // Going starts from the whole picture, where coming in starts from 0.
    EXPECT_DOUBLE_EQ(effect->progress(), 1.0);
}

TEST(ScaleFadeHiddenTest, AHiddenViewChangesAtOnce)
{
    QWidget host;
    auto* view = new RedSquare(&host);
    view->resize(80, 30);
    // The host is never shown, so both calls return false and add neither an effect nor a picture.
    EXPECT_FALSE(scaleFadeIn(*view, 180));
    EXPECT_FALSE(scaleFadeOut(*view, 180));
    EXPECT_EQ(view->graphicsEffect(), nullptr);
    EXPECT_TRUE(host.findChildren<QLabel*>().isEmpty());
}

} // namespace
} // namespace quillmere::ui::kit
