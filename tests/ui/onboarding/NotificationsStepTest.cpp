/*
 * Checks the notifications page of onboarding against a fake permission and a manual clock, so no
 * desktop service or real waiting is involved. Tests prepare the permission, build the page
 * through `step()`, then either run its button's coroutine to the end or change what the next
 * recheck reads and move the clock on. Results are read from the page's button and status line,
 * the fake's counters and `m_advances`, which counts the page's calls to move on. The banner tests
 * instead render the page into a transparent image and measure pixels.
 */
#include "ui/onboarding/NotificationsStep.h"

#include "OnboardingFixture.h"
#include "support/TableTest.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/onboarding/Entrance.h"

#include <QImage>
#include <QLayout>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;
namespace status = notificationStatus;

class NotificationsStepTest : public testing::OnboardingFixture {
protected:
    NotificationsStep& step()
    {
        // Built on first use, so whatever a test has set on `m_permission` by then is what the
        // page starts from.
        if (!m_step) {
            m_step = std::make_unique<NotificationsStep>(
                model(), [this] { ++m_advances; }, m_permission, m_clock);
        }
        return *m_step;
    }

    int m_advances = 0;
    std::unique_ptr<NotificationsStep> m_step;
};

TEST_F(NotificationsStepTest, TheExampleIsClaudeWhenNoEnabledToolIsFound)
{
    // Codex is on but has no folder in the temporary home, so it is not found; the answer falls
    // back to Claude though Claude is off.
    enable({ToolID::Codex});
    EXPECT_EQ(NotificationsStep::notificationExampleTool(model()), ToolID::Claude);
}

TEST_F(NotificationsStepTest, TheExampleIsTheFirstEnabledFoundToolOfTheFive)
{
    makeFolder(QStringLiteral(".codex/sessions"));
    // Claude is on too but has no folder, so being enabled is not enough to be chosen.
    enable({ToolID::Claude, ToolID::Codex});
    EXPECT_EQ(NotificationsStep::notificationExampleTool(model()), ToolID::Codex);
}

TEST_F(NotificationsStepTest, AToolOutsideTheFiveIsNeverTheExample)
{
    tool(ToolID::OpenRouter).configured = true;
    enable({ToolID::OpenRouter});
    EXPECT_EQ(NotificationsStep::notificationExampleTool(model()), ToolID::Claude);
}

// The rows and columns of `image` inside `slot` that something opaque enough is drawn on.
QRect drawnExtent(const QImage& image, const QRect& slot)
{
    // Uniting with a null rectangle gives the other one, so the first hit sets the extent. If
    // nothing is drawn it stays null, with width 0, and the size checks fail.
    QRect drawn;
    for (int y = slot.top(); y <= slot.bottom(); ++y) {
        for (int x = slot.left(); x <= slot.right(); ++x) {
            // Alpha runs to 255; the threshold keeps faint pixels, such as a soft shadow, from
            // widening the extent.
            if (image.pixelColor(x, y).alpha() > 100) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    return drawn;
}

// The older notice keeps a full-size slot and is drawn at 0.96 of it about its centre; the new
// one fills its slot.
TEST_F(NotificationsStepTest, TheOlderBannerIsDrawnSmallerAboutItsCentre)
{
    step().resize(560, 560);
    // The page is never shown, so the layout must be run by hand before any geometry is read.
    step().layout()->activate();
    for (NotificationBanner* banner : step().findChildren<NotificationBanner*>()) {
        const bool older = banner->title().endsWith(QStringLiteral(" is available again"));
        SCOPED_TRACE(banner->title().toStdString());
        // Ends the entrance at once; otherwise the banner could be measured part way through it.
        entranceEffectOf(*banner)->setShown(1.0);
        EXPECT_EQ(banner->width(), NotificationBanner::kWidth);
        QWidget& holder = *banner->parentWidget();
        QImage image(holder.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Only the children are drawn, without the holder's background, which would otherwise fill
        // the slot. Rendering the parent keeps the image in the same coordinates as
        // `banner->geometry()`.
        holder.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect slot = banner->geometry();
        const QRect drawn = drawnExtent(image, slot);
        const double scale = older ? 0.96 : 1.0;
        // For a slot 300 wide the older banner should measure 288, give or take 2 for soft edges,
        // so an unscaled one would fail.
        EXPECT_NEAR(drawn.width(), slot.width() * scale, 2.0);
        EXPECT_NEAR(drawn.height(), slot.height() * scale, 2.0);
        // `QRectF` keeps half pixels in the centre, which `QRect::center()` would round away.
        EXPECT_NEAR(QRectF(drawn).center().x(), QRectF(slot).center().x(), 1.0);
        EXPECT_NEAR(QRectF(drawn).center().y(), QRectF(slot).center().y(), 1.0);
    }
}

// Both notices cast their shadow downwards, the older one faded and scaled with it.
TEST_F(NotificationsStepTest, EveryBannerCastsAShadowBelowIt)
{
    step().resize(560, 560);
    step().layout()->activate();
    const QList<NotificationBanner*> banners = step().findChildren<NotificationBanner*>();
    ASSERT_EQ(banners.size(), 2);
    for (NotificationBanner* banner : banners) {
        entranceEffectOf(*banner)->setShown(1.0);
    }
    QImage image(step().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    step().render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (NotificationBanner* banner : banners) {
        SCOPED_TRACE(banner->title().toStdString());
        // The banner sits inside a holder, so its origin is mapped to the page, whose image is
        // sampled here.
        const QRect slot(banner->mapTo(&step(), QPoint()), banner->size());
        // `bottom()` is the last row inside the slot, so this is the fourth row beneath it.
        const int below = slot.bottom() + 4;
        EXPECT_GT(image.pixelColor(slot.center().x(), below).alpha(), 8);
        // Black, not the banner's grey.
        EXPECT_LT(image.pixelColor(slot.center().x(), below).value(), 10);
    }
}

TEST(NotificationsStepBannerTest, TheResetPhraseIsTheTimeTwoHoursOnInEnglish)
{
    // 2027-01-15 14:05:00 UTC; the reset is at 16:05.
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'021'900);
    // The zone is passed in, so the expected time does not depend on the computer's own zone.
    EXPECT_EQ(NotificationsStep::firstBannerMessage(now, QTimeZone::utc()),
              QStringLiteral("5-Hour Session has reached 70%. Resets at 4:05 PM."));
}

// One row of the status table. `button` is compared only when `buttonShown` is true, and `name`
// becomes part of the test's name, so it must be unique and alphanumeric.
struct StatusLineCase {
    const char* name;
    int status;
    bool buttonShown;
    const char* button;
    const char* line;
};

const StatusLineCase kStatusLineCases[] = {
    {"NotDetermined", status::kNotDetermined, true, "Allow Notifications",
     "Your desktop asks once. You can change it later in its notification settings."},
    {"Denied", status::kDenied, true, "Open Notification Settings",
     "Currently turned off. The button opens the notification settings."},
    {"Authorized", status::kAuthorized, false, "", "Notifications are on"},
    {"Provisional", status::kProvisional, false, "", "Notifications are on"},
    {"Ephemeral", status::kEphemeral, false, "", "Notifications are on"},
    {"Unknown", 9, true, "Allow Notifications", ""},
};

class NotificationsStepStatusTest : public NotificationsStepTest,
                                    public ::quillmere::testing::TableRow<StatusLineCase> {};

TABLE_TEST_P(NotificationsStepStatusTest, ShowsTheButtonAndLineOfTheStatus)
{
    const StatusLineCase& c = GetParam();
    m_permission.setStatus(c.status);
    step();
    // `isHidden()` reports the button's own flag; `isVisible()` would be false in every row
    // because the page is never shown.
    EXPECT_EQ(!step().permissionButton()->isHidden(), c.buttonShown);
    if (c.buttonShown) {
        EXPECT_EQ(step().permissionButton()->text(), QString::fromUtf8(c.button));
    }
    EXPECT_EQ(step().statusText(), QString::fromUtf8(c.line));
}

INSTANTIATE_TABLE(Cases, NotificationsStepStatusTest, kStatusLineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(NotificationsStepTest, AGrantThroughTheButtonShowsOnAndDoesNotMoveOn)
{
    step();
    QCoro::waitFor(step().requestOrOpenSettings());
    EXPECT_EQ(m_permission.requests, 1);
    EXPECT_EQ(m_permission.requestedOptions, 7);
    EXPECT_TRUE(step().permissionButton()->isHidden());
    EXPECT_FALSE(step().isWorking());
    // Well past the 0.7 s pause: a grant through the button, unlike one made outside, starts no
    // move.
    m_clock.advance(3.0);
    EXPECT_EQ(m_advances, 0);
}

TEST_F(NotificationsStepTest, TheButtonShowsOnlyATurningIndicatorWhileAsking)
{
    m_permission.answer = status::kDenied;
    step();
    QPushButton* button = step().permissionButton();
    bool asked = false;
    // Runs inside the request, before the answer is set, so these checks see the page while it is
    // working.
    m_permission.whileAsking = [&] {
        asked = true;
        EXPECT_TRUE(button->text().isEmpty()) << button->text().toStdString();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_NE(button->findChild<ui::kit::SpinnerIcon*>(), nullptr);
        EXPECT_FALSE(button->icon().isNull());
    };
    QCoro::waitFor(step().requestOrOpenSettings());
    // Without this, a callback that never ran would skip its checks unnoticed.
    ASSERT_TRUE(asked);
    EXPECT_EQ(button->text(), QStringLiteral("Open Notification Settings"));
    EXPECT_EQ(button->findChild<ui::kit::SpinnerIcon*>(), nullptr);
    EXPECT_FALSE(button->icon().isNull()); // the bell again
}

TEST_F(NotificationsStepTest, ARequestWithNoNotificationServiceSaysSo)
{
    m_permission.answer = status::kNotDetermined; // nothing on the bus answered
    step();
    QCoro::waitFor(step().requestOrOpenSettings());
    EXPECT_EQ(m_permission.requests, 1);
    EXPECT_FALSE(step().permissionButton()->isHidden());
    // The status equals the one before the request, so the fake emits no change. The page has to
    // replace its usual "asks once" line after the request itself ends.
    EXPECT_EQ(step().statusText(),
              QStringLiteral("No notification service is running on this desktop, so notices "
                             "can't be shown yet."));
}

TEST_F(NotificationsStepTest, TheButtonOpensTheSettingsAfterADenial)
{
    m_permission.setStatus(status::kDenied);
    step();
    QCoro::waitFor(step().requestOrOpenSettings());
    EXPECT_EQ(m_permission.settingsOpened, 1);
    EXPECT_EQ(m_permission.requests, 0);
}

TEST_F(NotificationsStepTest, PermissionTurnedOnOutsideMovesOnOnceAfterAPause)
{
    m_permission.setStatus(status::kDenied);
    step();
    // Must follow `setStatus()`, which overwrites `outside` as well.
    m_permission.outside = status::kAuthorized; // the user turns it on in the settings
    m_clock.advance(NotificationsStep::kRecheckSeconds);
    // Already true when the pause begins, before the move has been made.
    EXPECT_TRUE(step().hasAutoAdvanced());
    EXPECT_EQ(m_advances, 0);
    m_clock.advance(0.5); // 0.5 s of the 0.7 s pause
    EXPECT_EQ(m_advances, 0);
    // 0.75 s in all, just past the pause.
    m_clock.advance(0.25);
    EXPECT_EQ(m_advances, 1);
    // A second denial and grant, to show that the move is not repeated.
    m_permission.setStatus(status::kDenied);
    m_permission.outside = status::kProvisional;
    m_clock.advance(5.0);
    EXPECT_EQ(m_advances, 1);
}

TEST_F(NotificationsStepTest, AnEphemeralStatusNeverMovesOn)
{
    m_permission.setStatus(status::kDenied);
    step();
    m_permission.outside = status::kEphemeral;
    m_clock.advance(5.0);
    // Shows that the recheck did read the new status, so the missing move is not just a missed
    // change.
    EXPECT_EQ(step().statusText(), QStringLiteral("Notifications are on"));
    EXPECT_FALSE(step().hasAutoAdvanced());
    EXPECT_EQ(m_advances, 0);
}

TEST_F(NotificationsStepTest, ThePageGoingCancelsThePendingMove)
{
    m_permission.setStatus(status::kDenied);
    step();
    m_permission.outside = status::kAuthorized;
    m_clock.advance(NotificationsStep::kRecheckSeconds);
    // Destroyed during the pause; the counter belongs to the fixture, so a late call would still
    // show up in it.
    m_step.reset();
    m_clock.advance(1.0);
    EXPECT_EQ(m_advances, 0);
}

} // namespace
} // namespace quillmere::ui::onboarding
