/*
 * Drives the window that asks for notification permission, from the decision to show it until it
 * closes, against a scripted permission and a clock the tests move by hand. decide() reads the
 * status and either records the window as shown or presents it; the view's primary action then
 * asks for permission or opens the settings. A grant closes the window at once and opens the
 * popover a quarter of a second later by that clock. The coroutines run under QCoro::waitFor, so
 * their results can be checked on the next line, while delayed effects need m_clock.advance.
 */
#include "OnboardingFixture.h"
#include "support/TableTest.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/onboarding/NotificationOnboardingView.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

namespace status = notificationStatus;

class NotificationOnboardingTest : public testing::OnboardingFixture {
protected:
    // Built on the first call, so a test can set the preferences and the permission before the
    // presenter exists. Later calls return the same presenter with its window and state.
    NotificationOnboardingPresenter& presenter()
    {
        if (!m_presenter) {
            m_presenter = std::make_unique<NotificationOnboardingPresenter>(
                m_preferences, m_permission, m_clock, [this] { ++m_popoverOpens; });
        }
        return *m_presenter;
    }
    NotificationOnboardingView* view() const
    {
        // Looks the view up afresh on each call and does not create a presenter. The result is
        // null before the first presentation and again once the window has closed.
        return m_presenter && m_presenter->window()
                   ? m_presenter->window()->findChild<NotificationOnboardingView*>()
                   : nullptr;
    }
    bool shown() const
    {
        // A flag that was never written counts as not shown.
        return m_preferences.boolValue(NotificationOnboardingPresenter::kShownKey).value_or(false);
    }

    int m_popoverOpens = 0;
    // Declared after the counter that its callback increments, so it is destroyed first, and also
    // before the base fixture's members it was built with.
    std::unique_ptr<NotificationOnboardingPresenter> m_presenter;
};

TEST_F(NotificationOnboardingTest, AlreadyShownReadsNothingAndShowsNothing)
{
    m_preferences.setBool(NotificationOnboardingPresenter::kShownKey, true);
    QCoro::waitFor(presenter().decide());
    // The stored flag ends the decision before the permission is even read.
    EXPECT_EQ(m_permission.refreshes, 0);
    EXPECT_EQ(presenter().window(), nullptr);
}

struct DecideCase {
    const char* name;
    // A plain int, so that a row can hold a value outside the named statuses, such as the 7 below.
    int status;
    bool windowShown;
};

const DecideCase kDecideCases[] = {
    {"NotDeterminedAsks", status::kNotDetermined, true},
    {"DeniedAsks", status::kDenied, true},
    {"AuthorizedMarksOnly", status::kAuthorized, false},
    {"ProvisionalMarksOnly", status::kProvisional, false},
    {"EphemeralMarksOnly", status::kEphemeral, false},
    {"UnknownAsksToBeSafe", 7, true},
};

class NotificationOnboardingDecideTest : public NotificationOnboardingTest,
                                         public ::quillmere::testing::TableRow<DecideCase> {};

TABLE_TEST_P(NotificationOnboardingDecideTest, ShowsTheWindowUnlessNotificationsAreOn)
{
    const DecideCase& c = GetParam();
    m_permission.outside = c.status;
    QCoro::waitFor(presenter().decide());
    EXPECT_EQ(presenter().window() != nullptr, c.windowShown);
    // Presenting does not set the flag; that waits until the user answers or closes the window.
    // When no window is needed, decide() sets it straight away.
    EXPECT_EQ(shown(), !c.windowShown);
}

INSTANTIATE_TABLE(Cases, NotificationOnboardingDecideTest, kDecideCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(NotificationOnboardingTest, PresentingTwiceKeepsOneWindow)
{
    presenter().present();
    QWidget* first = presenter().window();
    presenter().present();
    EXPECT_EQ(presenter().window(), first);
    EXPECT_EQ(first->size(), QSize(460, 420));
}

TEST_F(NotificationOnboardingTest, AGrantClosesTheWindowAndOpensThePopoverAQuarterSecondLater)
{
    presenter().present();
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->primaryTitle(), QStringLiteral("Enable Notifications"));
    QCoro::waitFor(view()->primaryAction());
    EXPECT_EQ(m_permission.requests, 1);
    EXPECT_EQ(presenter().window(), nullptr);
    EXPECT_TRUE(shown());
    // Checked on both sides of the delay: no popover when the window closes, exactly one after
    // 0.25 seconds.
    EXPECT_EQ(m_popoverOpens, 0);
    m_clock.advance(0.25);
    EXPECT_EQ(m_popoverOpens, 1);
}

TEST_F(NotificationOnboardingTest, ADenialLeavesTheWindowOpenOnTheSettingsButton)
{
    // answer is the outcome of the request itself, while outside, used further down, stands for a
    // status changed elsewhere, as in the system's settings.
    m_permission.answer = status::kDenied;
    presenter().present();
    QCoro::waitFor(view()->primaryAction());
    ASSERT_NE(presenter().window(), nullptr);
    EXPECT_EQ(view()->primaryTitle(), QStringLiteral("Open Notification Settings"));
    EXPECT_FALSE(view()->denialNote()->isHidden());
    // The same action now opens the settings instead of asking again, and the window stays open to
    // watch for a change.
    QCoro::waitFor(view()->primaryAction());
    EXPECT_EQ(m_permission.settingsOpened, 1);
    EXPECT_TRUE(shown());
    EXPECT_NE(presenter().window(), nullptr);
    // Turned on in the settings: the watch closes the window within a check.
    m_permission.outside = status::kAuthorized;
    m_clock.advance(NotificationOnboardingView::kCheckSeconds);
    EXPECT_EQ(presenter().window(), nullptr);
    m_clock.advance(0.25);
    EXPECT_EQ(m_popoverOpens, 1);
}

// Any fully white point in the disabled look of `button`'s icon.
bool iconHasWhiteWhenDisabled(const QPushButton& button)
{
    // Drawn in the disabled mode because the button is disabled while asking, and Qt greys an icon
    // that brings no pixmap of its own for that mode.
    const QImage image = button.icon().pixmap(QSize(12, 12), QIcon::Disabled).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            // All four channels must be full, so the half-covered pixels of a smoothed edge do not
            // count as white.
            if (color.alpha() == 255 && color.red() == 255 && color.green() == 255 &&
                color.blue() == 255) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(NotificationOnboardingTest, TheButtonShowsOnlyAWhiteTurningIndicatorWhileAsking)
{
    // A denial keeps the window open, so the button can still be examined after the answer; a
    // grant would close it.
    m_permission.answer = status::kDenied;
    presenter().present();
    ASSERT_NE(view(), nullptr);
    QPushButton* button = view()->primaryButton();
    bool asked = false;
    // Runs in the middle of the request, inside waitFor below, which is the only moment the busy
    // look can be seen. The locals it captures by reference outlive that call.
    m_permission.whileAsking = [&] {
        asked = true;
        EXPECT_TRUE(button->text().isEmpty()) << button->text().toStdString();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_NE(button->findChild<ui::kit::SpinnerIcon*>(), nullptr);
        EXPECT_TRUE(iconHasWhiteWhenDisabled(*button));
    };
    QCoro::waitFor(view()->primaryAction());
    // Without this, a hook that never ran would let the test pass with its expectations unchecked.
    ASSERT_TRUE(asked);
    EXPECT_EQ(button->text(), QStringLiteral("Open Notification Settings"));
    EXPECT_EQ(button->findChild<ui::kit::SpinnerIcon*>(), nullptr);
    EXPECT_TRUE(button->icon().isNull());
}

TEST_F(NotificationOnboardingTest, AnUnknownStatusClosesOnTheButton)
{
    m_permission.setStatus(9);
    presenter().present();
    EXPECT_EQ(view()->primaryTitle(), QStringLiteral("Enable Notifications"));
    QCoro::waitFor(view()->primaryAction());
    EXPECT_EQ(presenter().window(), nullptr);
    // With a status it does not know, the action closes the window without sending a request.
    EXPECT_EQ(m_permission.requests, 0);
}

TEST_F(NotificationOnboardingTest, MaybeLaterAndTheCloseButtonMarkItShown)
{
    presenter().present();
    view()->laterButton()->click();
    EXPECT_EQ(presenter().window(), nullptr);
    EXPECT_TRUE(shown());
    // Cleared again so that the second half proves that closing the window sets the flag by
    // itself.
    m_preferences.setBool(NotificationOnboardingPresenter::kShownKey, false);
    presenter().present();
    presenter().window()->close();
    EXPECT_EQ(presenter().window(), nullptr);
    EXPECT_TRUE(shown());
    EXPECT_EQ(m_popoverOpens, 0);
}

TEST_F(NotificationOnboardingTest, OnlyAFirstGrantFinishes)
{
    presenter().present();
    // Kept in a local because view() returns null once the window has closed, and the later
    // statuses go to this same view.
    NotificationOnboardingView* shownView = view();
    ASSERT_NE(shownView, nullptr);
    shownView->applyStatus(status::kProvisional);
    EXPECT_EQ(presenter().window(), nullptr);
    // Provisional to authorized, and anything after authorized, is no new grant.
    shownView->applyStatus(status::kAuthorized);
    shownView->applyStatus(status::kProvisional);
    // Well past the quarter second, so a second popover, had a later status counted as a grant,
    // would show in the count.
    m_clock.advance(1.0);
    EXPECT_EQ(m_popoverOpens, 1);
}

} // namespace
} // namespace quillmere::ui::onboarding
