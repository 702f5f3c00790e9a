/*
 * Decides whether to ask for notifications, and owns the window that asks. decide() refreshes the
 * permission, then either records the window as shown or calls present(); the stored flag keeps a
 * later decide() from asking again. When permission arrives, finishWithGrant() closes the window
 * and opens the popover after a short wait. Code that resumes after a wait checks a guarded
 * pointer first, since the presenter may be gone by then.
 */
#include "ui/onboarding/NotificationOnboardingPresenter.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "ui/onboarding/NotificationOnboardingView.h"
#include "ui/onboarding/NotificationPermission.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <cstdio>

namespace quillmere::ui::onboarding {

namespace {

constexpr double kPopoverDelaySeconds = 0.25;

void consoleLine(const QString& text)
{
    std::fputs(("🔔 [Onboarding] " + text + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Does nothing while no application model is set.
void askModelForPopover()
{
    if (app::AppViewModel* model = OnboardingAppViewModelHolder::shared().appVM) {
        Q_EMIT model->popoverRequested();
    }
}

} // namespace

// Built on first use and never deleted, so the destructor does not run for it at exit.
NotificationOnboardingPresenter& NotificationOnboardingPresenter::shared()
{
    static NotificationOnboardingPresenter* const presenter = new NotificationOnboardingPresenter(
        base::Preferences::shared(), NotificationPermission::shared(), base::Clock::system());
    return *presenter;
}

NotificationOnboardingPresenter::NotificationOnboardingPresenter(base::Preferences& preferences,
                                                                 NotificationPermission& permission,
                                                                 base::Clock& clock,
                                                                 std::function<void()> openPopover,
                                                                 QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_permission(permission)
    , m_clock(clock)
    , m_openPopover(openPopover ? std::move(openPopover) : askModelForPopover)
{
}

// The window is top-level, so no parent deletes it. If it has been deleted already the pointer is
// null, and deleting null does nothing.
NotificationOnboardingPresenter::~NotificationOnboardingPresenter()
{
    delete m_window.data();
}

QWidget* NotificationOnboardingPresenter::window() const
{
    return m_window;
}

bool NotificationOnboardingPresenter::wasShown() const
{
    return m_preferences.boolValue(kShownKey).value_or(false);
}

void NotificationOnboardingPresenter::markShown()
{
    m_preferences.setBool(kShownKey, true);
}

QCoro::Task<> NotificationOnboardingPresenter::decide()
{
    if (wasShown()) {
        consoleLine(QStringLiteral("Already shown for v6.1, skipping."));
        co_return;
    }
    QPointer<NotificationOnboardingPresenter> self(this);
    co_await m_permission.refreshAuthorizationStatus(false);
    if (!self) {
        co_return;
    }
    const int status = m_permission.authorizationStatus();
    // The flag is set here too, so a user who later turns notifications off is not asked under the
    // same key.
    if (isNotificationOn(status)) {
        consoleLine(QStringLiteral("Status=%1 (granted): skipping, marking flag.").arg(status));
        markShown();
        co_return;
    }
    if (status == notificationStatus::kNotDetermined || status == notificationStatus::kDenied) {
        consoleLine(QStringLiteral("Status=%1: presenting onboarding window.").arg(status));
    } else {
        consoleLine(QStringLiteral("Status=unknown: presenting to be safe."));
    }
    present();
}

// The window is kWidth wide and at least kHeight tall: a view that needs 390 px gets 420, one that
// needs 455 gets 455. The callback clears m_window, so the next call builds a new window instead
// of raising the old one.
void NotificationOnboardingPresenter::present()
{
    if (m_window) {
        m_window->bringToFront();
        return;
    }
    QPointer<NotificationOnboardingPresenter> self(this);
    auto* window = new OnboardingWindow(
        QStringLiteral("Notifications"),
        [self] {
            if (self) {
                self->markShown();
                self->m_window.clear();
            }
        },
        true);
    auto* view = new NotificationOnboardingView(*this, window);
    // A larger desktop font makes the window taller rather than cutting its text.
    window->setContent(view, QSize(kWidth, std::max(kHeight, view->fittingHeight(kWidth))));
    // Stored before the window is shown: the view's watch() gives up once window() returns null.
    m_window = window;
    window->showCentred();
}

void NotificationOnboardingPresenter::dismiss()
{
    markShown();
    if (m_window) {
        m_window->close();
    }
    m_window.clear();
}

void NotificationOnboardingPresenter::finishWithGrant()
{
    dismiss();
    QPointer<NotificationOnboardingPresenter> self(this);
    base::startDetached([self]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        // Taken by reference before the wait, because the clock outlives the presenter, which may
        // be destroyed during the sleep.
        base::Clock& clock = self->m_clock;
        co_await clock.sleep(kPopoverDelaySeconds, {});
        if (self) {
            self->m_openPopover();
        }
    });
}

} // namespace quillmere::ui::onboarding
