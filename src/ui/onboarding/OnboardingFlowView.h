#pragma once

#include "core/ToolID.h"
#include "ui/onboarding/PopoverOpener.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractAnimation;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
}
namespace quillmere::system {
class ReducedMotionWatcher;
}

namespace quillmere::ui::onboarding {

class NotificationPermission;
class ProgressDots;
class ToolsStep;

// What the onboarding pages reach outside themselves; tests pass their own. Empty members take
// the program's.
struct OnboardingEnvironment {
    NotificationPermission* permission = nullptr; // default: NotificationPermission::shared()
    base::Clock* clock = nullptr;                 // default: the system clock
    // Whether the desktop asks for reduced motion. Default: a watcher of the desktop's settings.
    system::ReducedMotionWatcher* motion = nullptr;
    // The last page's "Show me how it works". Default: OnboardingPresenter::shared().complete().
    std::function<void()> complete;
    // Applies the "Open at login" choice. Default: the desktop's autostart entry, changed only
    // when it differs.
    std::function<void(bool)> applyOpenAtLogin;
    // Runs a tool's sign-in; true when it finished. Default: the tool's own sign-in.
    std::function<QCoro::Task<bool>(core::ToolID)> signIn;
    // Opens the settings window at a tool's pane. Default: the settings window controller.
    std::function<void(core::ToolID)> openSettings;
    // The notifications page was shown: it is this release's one ask, so the notification
    // window of a later start stays away. Default: NotificationOnboardingPresenter records it.
    std::function<void()> notificationsAsked;
    // Whether no network reaches the tool now. Default: the system reports no network, or the
    // tool's last fetch found none.
    std::function<bool(core::ToolID)> unreachable;
    // What the tray shows now, for the last page's picture of it. Default: the captured tray
    // icon (PopoverOpener).
    std::function<std::optional<PopoverOpener::TrayIcon>()> trayIcon;
};

// The content of the onboarding window: the welcome, tools, notifications and done pages in
// that order, the state that outlives a page (the picks, the review, the open-at-login choice)
// and the footer with the progress dots and the two buttons. Each page is built afresh when it
// is shown: it fades in while its elements arrive one after the other from the side it comes
// from, and the page it replaces moves off the other way and fades out. With reduced motion
// nothing moves sideways; the pages only fade. Main thread; `model` outlives the view.
class OnboardingFlowView : public QWidget {
    Q_OBJECT

public:
    enum class Step { Welcome, Tools, Notifications, Done };

    OnboardingFlowView(app::AppViewModel& model, OnboardingEnvironment environment,
                       QWidget* parent = nullptr);
    ~OnboardingFlowView() override;

    Step step() const { return m_step; }
    // Whether the last change of page went to a later page.
    bool slideForward() const { return m_slideForward; }
    bool openAtLogin() const { return m_openAtLogin; }
    void setOpenAtLogin(bool on) { m_openAtLogin = on; }
    const std::optional<QSet<core::ToolID>>& pickedTools() const { return m_pickedTools; }
    void setPickedTools(const std::optional<QSet<core::ToolID>>& picks);
    bool toolsReviewing() const { return m_toolsReviewing; }

    // Shows `target`. A change of direction takes effect first and the page follows one turn
    // of the event loop later, so both pages move the new way.
    void go(Step target);
    // Moves on from `from` only while it is still the page on screen (and is not the last).
    void advance(Step from);
    void goBack();
    void primaryAction();
    QString primaryTitle() const;
    // None on the welcome and done pages.
    std::optional<QString> secondaryTitle() const;
    // Turns the picks into changes of the enabled tools and shows their review; with nothing
    // picked, moves on instead.
    void applyToolPicks();

    // The page on screen.
    QWidget* page() const { return m_page; }
    // The running fade-in of the page on screen and move-out of the page it replaced (its
    // value runs from 0 to 1); null when none runs.
    QAbstractAnimation* pageArrival() const;
    QVariantAnimation* pageLeaving() const;
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }
    const OnboardingEnvironment& environment() const { return m_environment; }
    app::AppViewModel& model() const { return m_model; }

Q_SIGNALS:
    void stepChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The last page's button: applies the "Open at login" choice shown and records completion,
    // once. Closing the window does neither, so onboarding is offered again at the next start.
    void finish();
    void showStep(Step step);
    void showPage();
    // Lays a picture of the page on screen over it, which moves off and fades out.
    void leavePage();
    void arrivePage();
    bool reducesMotion() const;
    void refreshFooter();
    void setToolsReviewing(bool reviewing);

    app::AppViewModel& m_model;
    OnboardingEnvironment m_environment;
    Step m_step = Step::Welcome;
    bool m_slideForward = true;
    bool m_openAtLogin = true;
    std::optional<QSet<core::ToolID>> m_pickedTools;
    bool m_toolsReviewing = false;
    bool m_finished = false;
    system::ReducedMotionWatcher* m_motion = nullptr; // the environment's, or our child

    QVBoxLayout* m_pageArea = nullptr;
    QPointer<QWidget> m_page;
    QPointer<ToolsStep> m_toolsStep;
    ProgressDots* m_dots = nullptr;
    QPushButton* m_secondary = nullptr;
    QPushButton* m_primary = nullptr;
};

} // namespace quillmere::ui::onboarding
