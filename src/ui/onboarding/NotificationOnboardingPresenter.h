#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::ui::onboarding {

class NotificationPermission;
class OnboardingWindow;

// The small window that asks, once per release, a user without notifications to turn them on.
// It closes itself and opens the popover when permission arrives. Main thread; the preferences,
// the permission and the clock outlive the presenter.
class NotificationOnboardingPresenter : public QObject {
    Q_OBJECT

public:
    static inline const QString kShownKey = QStringLiteral("QM.notificationOnboarding.shown.v61");
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 420;

    // The program's presenter over the shared preferences and the desktop's permission.
    static NotificationOnboardingPresenter& shared();
    // Decides at launch, through the program's presenter.
    static QCoro::Task<> presentIfNeeded() { return shared().decide(); }

    // Empty `openPopover`: asks the application model for the popover.
    NotificationOnboardingPresenter(base::Preferences& preferences,
                                    NotificationPermission& permission, base::Clock& clock,
                                    std::function<void()> openPopover = {},
                                    QObject* parent = nullptr);
    ~NotificationOnboardingPresenter() override;

    // Shows the window unless it was shown for this release or notifications are already on.
    QCoro::Task<> decide();
    // Shows the window, or brings the open one forward.
    void present();
    // Marks the window shown and closes it.
    void dismiss();
    void markShown();
    // Dismisses, then opens the popover a quarter of a second later.
    void finishWithGrant();

    QWidget* window() const;
    bool wasShown() const;
    NotificationPermission& permission() const { return m_permission; }
    base::Clock& clock() const { return m_clock; }

private:
    base::Preferences& m_preferences;
    NotificationPermission& m_permission;
    base::Clock& m_clock;
    std::function<void()> m_openPopover;
    QPointer<OnboardingWindow> m_window; // top-level, deleted when closed
};

} // namespace quillmere::ui::onboarding
