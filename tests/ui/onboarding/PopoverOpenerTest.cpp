/*
 * Checks how PopoverOpener opens and closes the tray popover through status items captured
 * earlier. OpenerTrayIcon supplies an item that counts its clicks, and a manual clock drives the
 * retries, so no test waits in real time. An open() that finds nothing to click tries again every
 * 0.25 s, up to six times, while close() goes through a separate action and never clicks the icon.
 */
#include "ui/onboarding/PopoverOpener.h"

#include "base/Clock.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::ui::onboarding {
namespace {

// A tray icon the opener can click, counting the clicks.
struct OpenerTrayIcon {
    // Stands for the life of the tray icon: resetting it turns the captured entry into a dead one.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    int clicks = 0;
    QRect geometry;

    PopoverOpener::StatusItem item(bool clickable = true)
    {
        // The callbacks hold this, so the icon must stay where it is for as long as the opener may
        // call them.
        PopoverOpener::StatusItem captured{owner.get(), {}, [this] { return geometry; },
                                           {},          {}, {}};
        if (clickable) {
            captured.click = [this] { ++clicks; };
        }
        return captured;
    }
};

class PopoverOpenerTest : public ::testing::Test {
protected:
    PopoverOpenerTest() { opener.setClock(&clock); }

    base::ManualClock clock;
    PopoverOpener opener;
};

TEST_F(PopoverOpenerTest, OpensByClickingTheCapturedIcon)
{
    OpenerTrayIcon icon;
    opener.capture(icon.item());
    opener.open();
    EXPECT_EQ(icon.clicks, 1);
    // A first call clicks even while the popover is open, which closes it.
    opener.setPopoverOpen(true);
    opener.open();
    EXPECT_EQ(icon.clicks, 2);
}

TEST_F(PopoverOpenerTest, RetriesUntilAnIconIsCapturedThenClicksOnce)
{
    opener.open();
    clock.advance(0.5); // two retries find nothing
    OpenerTrayIcon icon;
    opener.capture(icon.item());
    // Reaches the third retry, at 0.75 s, the first to find an icon.
    clock.advance(0.25);
    EXPECT_EQ(icon.clicks, 1);
    clock.advance(5);
    EXPECT_EQ(icon.clicks, 1);
}

TEST_F(PopoverOpenerTest, GivesUpAfterSixRetries)
{
    opener.open();
    // A waiting sleeper on the clock means that a retry is scheduled.
    EXPECT_EQ(clock.sleeperCount(), 1);
    clock.advance(1.5); // the retries at 0.25 … 1.5 s; the last one logs and stops
    EXPECT_EQ(clock.sleeperCount(), 0);
    OpenerTrayIcon icon;
    opener.capture(icon.item());
    clock.advance(10);
    EXPECT_EQ(icon.clicks, 0);
}

TEST_F(PopoverOpenerTest, ARetryDoesNotCloseAPopoverThatOpenedMeanwhile)
{
    opener.open();
    OpenerTrayIcon icon;
    opener.capture(icon.item());
    opener.setPopoverOpen(true);
    // The retry at 0.25 s finds an icon, but a click now would close the popover.
    clock.advance(0.25);
    EXPECT_EQ(icon.clicks, 0);
}

TEST_F(PopoverOpenerTest, DeadEntriesAreSkipped)
{
    OpenerTrayIcon dead;
    opener.capture(dead.item());
    dead.owner.reset();
    OpenerTrayIcon alive;
    alive.geometry = QRect(10, 0, 20, 20);
    opener.capture(alive.item());

    opener.open();
    EXPECT_EQ(alive.clicks, 1);
    EXPECT_EQ(opener.capturedStatusItem(), QRect(10, 0, 20, 20));
    // The dead entry is passed over but still counted.
    EXPECT_EQ(opener.capturedCount(), 2);
}

TEST_F(PopoverOpenerTest, AFirstIconWithoutAButtonIsRetriedForOpeningButSkippedAsAnchor)
{
    OpenerTrayIcon buttonless;
    opener.capture(buttonless.item(false));
    OpenerTrayIcon second;
    second.geometry = QRect(50, 0, 20, 20);
    opener.capture(second.item());

    opener.open();
    // Opening looks at the first living entry only: it has no click, so a retry is scheduled and
    // the second icon is left alone. The anchor lookup does move on to the second.
    EXPECT_EQ(second.clicks, 0);
    EXPECT_EQ(clock.sleeperCount(), 1);
    EXPECT_EQ(opener.capturedStatusItem(), QRect(50, 0, 20, 20));
    opener.setPopoverOpen(true);
    opener.close();
    EXPECT_EQ(second.clicks, 0);
}

TEST_F(PopoverOpenerTest, ClosingDoesNothingWhileClosed)
{
    OpenerTrayIcon icon;
    opener.capture(icon.item());
    int closes = 0;
    opener.setCloseAction([&closes] { ++closes; });
    opener.close();
    EXPECT_EQ(closes, 0);
    opener.setPopoverOpen(true);
    opener.close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(icon.clicks, 0);
}

} // namespace
} // namespace quillmere::ui::onboarding
