#include "ui/kit/ProgressSpinner.h"

#include "support/TableTest.h"

#include <QIcon>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

const QColor kRed(255, 0, 0);

// Whether any pixel of `mode`'s picture of `button`'s icon is plainly red.
bool drawsRed(const QPushButton& button, QIcon::Mode mode)
{
    const QImage image = button.icon().pixmap(QSize(16, 16), mode).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 60 &&
                pixel.blue() < 60) {
                return true;
            }
        }
    }
    return false;
}

TEST(SpinnerIconTest, TurnsFromStartToStopAtItsSize)
{
    QPushButton button;
    auto* spinner = new SpinnerIcon(button, 16, [] { return kRed; });
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_TRUE(button.icon().isNull());
    spinner->start();
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_EQ(button.iconSize(), QSize(16, 16));
    EXPECT_TRUE(drawsRed(button, QIcon::Normal));
    spinner->stop();
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_FALSE(button.icon().isNull()); // the last frame stays until the caller replaces it
}

struct DisabledCase {
    const char* name;
    bool keepsColor;
};

const DisabledCase kDisabledCases[] = {{"Kept", true}, {"Greyed", false}};

class SpinnerIconDisabledTest : public ::quillmere::testing::TableTest<DisabledCase> {};

TABLE_TEST_P(SpinnerIconDisabledTest, ADisabledButtonKeepsTheColourOnlyWhenAsked)
{
    QPushButton button;
    button.setEnabled(false);
    auto* spinner = new SpinnerIcon(
        button, 16, [] { return kRed; }, GetParam().keepsColor);
    spinner->start();
    EXPECT_EQ(drawsRed(button, QIcon::Disabled), GetParam().keepsColor);
}

INSTANTIATE_TABLE(Cases, SpinnerIconDisabledTest, kDisabledCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct TextGapCase {
    const char* name;
    int textGap;
    int room; // clear columns after the indicator
};

// The style already leaves kButtonIconTextSpacing points before the text; the icon makes up the
// rest of the gap asked for, and nothing when the style's spacing is enough.
const TextGapCase kTextGapCases[] = {
    {"None", 0, 0},
    {"WithinTheStyles", 3, 0},
    {"Six", 6, 2},
};

class SpinnerIconTextGapTest : public ::quillmere::testing::TableTest<TextGapCase> {};

TABLE_TEST_P(SpinnerIconTextGapTest, LeavesClearRoomBeforeTheText)
{
    const TextGapCase& c = GetParam();
    QPushButton button(QStringLiteral("Test connection"));
    showSpinnerIcon(
        button, 12, [] { return kRed; }, false, c.textGap);
    ASSERT_EQ(button.iconSize(), QSize(12 + c.room, 12));
    const QImage image = button.icon().pixmap(button.iconSize()).toImage();
    ASSERT_EQ(image.size(), QSize(12 + c.room, 12));
    bool drawn = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool clear = image.pixelColor(x, y).alpha() == 0;
            if (x >= 12) {
                EXPECT_TRUE(clear) << "column " << x << ", row " << y;
            } else if (!clear) {
                drawn = true;
            }
        }
    }
    EXPECT_TRUE(drawn);
}

INSTANTIATE_TABLE(Cases, SpinnerIconTextGapTest, kTextGapCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SpinnerIconTest, TurnsWhileShownOnlyWhenAskedTo)
{
    QWidget window;
    auto* button = new QPushButton(&window);
    showSpinnerIcon(*button, 14);
    auto* spinner = button->findChild<SpinnerIcon*>(QStringLiteral("spinnerIcon"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isTurning()); // not on screen yet
    EXPECT_EQ(button->iconSize(), QSize(14, 14));
    window.show();
    EXPECT_TRUE(spinner->isTurning());
    window.hide();
    EXPECT_FALSE(spinner->isTurning());
}

// A button carries one indicator however often it is asked; taken off, it stops and leaves no
// icon, and the next request starts afresh.
TEST(SpinnerIconTest, ShownOnceAndTakenOffWhole)
{
    QWidget window;
    auto* button = new QPushButton(&window);
    window.show();
    showSpinnerIcon(*button, 14);
    showSpinnerIcon(*button, 14);
    EXPECT_EQ(button->findChildren<SpinnerIcon*>().size(), 1);
    EXPECT_TRUE(button->findChild<SpinnerIcon*>()->isTurning());
    hideSpinnerIcon(*button);
    EXPECT_EQ(button->findChild<SpinnerIcon*>(), nullptr);
    EXPECT_TRUE(button->icon().isNull());
    hideSpinnerIcon(*button); // nothing to take off
    showSpinnerIcon(*button, 14, [] { return kRed; });
    ASSERT_NE(button->findChild<SpinnerIcon*>(), nullptr);
    EXPECT_TRUE(button->findChild<SpinnerIcon*>()->isTurning());
    EXPECT_TRUE(drawsRed(*button, QIcon::Normal));
}

} // namespace
} // namespace quillmere::ui::kit
