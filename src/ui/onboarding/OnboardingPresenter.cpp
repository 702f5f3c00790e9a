/*
 * Shows the first-run window while the stored completion flag is not true, and hands over to a
 * tour once that window closes. Completion is written to the preferences before the window is told
 * to close, so the close handler already reads the new state. Quitting is noticed through an event
 * filter and aboutToQuit; both set one flag, after which the close handler only forgets the
 * window.
 */
#include "ui/onboarding/OnboardingPresenter.h"

#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "ui/onboarding/HowItWorksPresenter.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/onboarding/OnboardingFlowView.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>

namespace quillmere::ui::onboarding {

OnboardingPresenter& OnboardingPresenter::shared()
{
    // Allocated once and never deleted, so its destructor does not run among the static ones,
    // after the application object is gone.
    static OnboardingPresenter* const presenter =
        new OnboardingPresenter(base::Preferences::shared());
    return *presenter;
}

OnboardingPresenter::OnboardingPresenter(base::Preferences& preferences, ContentFactory makeContent,
                                         std::function<void()> startTour, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_makeContent(std::move(makeContent))
    , m_startTour(std::move(startTour))
{
    if (!m_makeContent) {
        m_makeContent = [this](app::AppViewModel& model, QWidget* window) -> QWidget* {
            OnboardingEnvironment environment;
            environment.complete = [this] { complete(); };
            return new OnboardingFlowView(model, std::move(environment), window);
        };
    }
    if (!m_startTour) {
        m_startTour = [] { HowItWorksPresenter::shared().startIfOwed(); };
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { setTerminating(); });
    }
}

OnboardingPresenter::~OnboardingPresenter()
{
    // Set before the delete: should the window report its closing while it is destroyed,
    // handleClose() then starts no tour.
    m_appIsTerminating = true;
    delete m_window.data();
}

bool OnboardingPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application also sees events sent to other objects, so the receiver is
    // checked as well as the type.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        setTerminating();
    }
    return QObject::eventFilter(watched, event);
}

QWidget* OnboardingPresenter::window() const
{
    return m_window;
}

bool OnboardingPresenter::isDue() const
{
    return !m_preferences.boolValue(kCompletedKey).value_or(false);
}

bool OnboardingPresenter::presentIfNeeded()
{
    if (!isDue()) {
        m_preferences.setBool(kCompletedKey, true);
        return false;
    }
    // Written before the window opens, so the tour stays owed even when show() finds no model and
    // the answer is false.
    m_preferences.setBool(kTourOwedKey, true);
    show(nullptr);
    return isWindowOpen();
}

void OnboardingPresenter::show(app::AppViewModel* model)
{
    if (m_window) {
        m_window->bringToFront();
        return;
    }
    app::AppViewModel* shown = model ? model : OnboardingAppViewModelHolder::shared().appVM.data();
    if (!shown) {
        std::fputs("👋 [Onboarding] No AppViewModel available; deferring.\n", stdout);
        std::fflush(stdout);
        return;
    }
    QPointer<OnboardingPresenter> self(this);
    auto* window = new OnboardingWindow(
        QStringLiteral("Welcome to Quillmere"),
        [self] {
            if (self) {
                self->handleClose();
            }
        },
        false);
    window->setContent(m_makeContent(*shown, window), QSize(kWidth, kHeight));
    m_window = window;
    window->showCentred();
}

void OnboardingPresenter::complete()
{
    m_preferences.setBool(kCompletedKey, true);
    if (m_window) {
        m_window->close();
    }
    // The closed widget may live on until the event loop deletes it; clearing the pointer makes
    // isWindowOpen() false at once.
    m_window.clear();
}

void OnboardingPresenter::handleClose()
{
    if (!m_appIsTerminating && !isDue()) {
        m_preferences.setBool(kCompletedKey, true);
    }
    m_window.clear();
    if (m_appIsTerminating) {
        return;
    }
    // Closed before the last step too: the user still learns where the tray icon is.
    m_startTour();
}

} // namespace quillmere::ui::onboarding
