#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::onboarding {

class OnboardingWindow;

// The first-run onboarding window: decides at launch whether onboarding is due, opens the window
// around the onboarding flow, records when it is finished and, when the window closes after
// that, starts the owed how-it-works tour. Main thread; the preferences outlive the presenter.
class OnboardingPresenter : public QObject {
    Q_OBJECT

public:
    // Builds the window's content for `model` inside `window`.
    using ContentFactory = std::function<QWidget*(app::AppViewModel& model, QWidget* window)>;

    static inline const QString kCompletedKey = QStringLiteral("QM.onboardingCompleted.v1");
    static inline const QString kTourOwedKey = QStringLiteral("QM.howItWorks.owed");
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 620;

    // The program's presenter over the shared preferences, its content the onboarding flow, and
    // the tour started through HowItWorksPresenter.
    static OnboardingPresenter& shared();

    // Empty `makeContent` or `startTour`: the onboarding flow, and HowItWorksPresenter.
    OnboardingPresenter(base::Preferences& preferences, ContentFactory makeContent = {},
                        std::function<void()> startTour = {}, QObject* parent = nullptr);
    ~OnboardingPresenter() override;

    // Onboarding is due until "QM.onboardingCompleted.v1" is true, so a first launch shows it.
    bool isDue() const;
    bool isWindowOpen() const { return !m_window.isNull(); }
    QWidget* window() const;
    // The window is open or onboarding is due: other first-run windows wait.
    bool isPending() const { return isWindowOpen() || isDue(); }

    // When due: owes the tour, shows the window and answers whether it is open. Otherwise
    // records completion and answers false, leaving an open window alone.
    bool presentIfNeeded();
    // Opens the window for `model` (none: the holder's), or brings the open one forward.
    void show(app::AppViewModel* model);
    // Records completion, then closes the window.
    void complete();
    // The program is quitting: a window closed from now on records nothing and starts no tour.
    void setTerminating() { m_appIsTerminating = true; }

protected:
    // Quitting closes every window before the application says it is about to quit.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleClose();

    base::Preferences& m_preferences;
    ContentFactory m_makeContent;
    std::function<void()> m_startTour;
    QPointer<OnboardingWindow> m_window; // top-level, deleted when closed
    bool m_appIsTerminating = false;
};

// Whom the onboarding window asks for the tools; the launch sets it before onboarding runs.
class OnboardingAppViewModelHolder {
public:
    static OnboardingAppViewModelHolder& shared()
    {
        static OnboardingAppViewModelHolder holder;
        return holder;
    }

    QPointer<app::AppViewModel> appVM;
};

} // namespace quillmere::ui::onboarding
