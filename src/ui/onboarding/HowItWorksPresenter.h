#pragma once

#include "ui/onboarding/HowItWorks.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::onboarding {

class HowItWorksBubble;
class HowItWorksPanel;
class PopoverOpener;

// The three-card guided tour of the tray icon and its popover. It advances only on what the
// user really does: opening the popover shows card 2 beside it, closing it card 3 under the
// icon. Where the desktop gives no icon position (usual on Wayland) the cards point at the
// top-right corner of the screen. Main thread; one process-wide instance.
//
// Start it with HowItWorksPresenter::shared().startIfOwed() once onboarding has closed (the tour
// is owed while "QM.howItWorks.owed" is true), or replay() from the settings.
class HowItWorksPresenter : public QObject {
    Q_OBJECT

public:
    struct Environment {
        base::Preferences* preferences = nullptr;
        PopoverOpener* opener = nullptr;
        std::function<bool()> onboardingWindowOpen;
        // Whether the tray shows readings; empty: ask the opener's captured tray icon.
        std::function<bool()> menuBarHasTools;
        // The popover's window while it is on screen; null otherwise.
        std::function<QWidget*()> popoverWindow;
        // The available area of the screen holding `point` (or the main screen).
        std::function<QRect(const QPoint& point)> screenArea;
    };

    static HowItWorksPresenter& shared();
    explicit HowItWorksPresenter(Environment environment, QObject* parent = nullptr);
    ~HowItWorksPresenter() override;

    // Begins the tour when it is owed and the onboarding window is not open; clears the debt.
    void startIfOwed();
    // Restarts from the first card, closing an open popover.
    void replay();
    // The popover reports its showing and hiding (unless the tour is finished).
    void popoverDidOpen();
    void popoverDidClose();
    // Both bubble buttons ("Skip", "Got it").
    void finish();

    HowItWorks::Step step() const { return m_step; }
    HowItWorksPanel* panel() const { return m_panel.get(); }
    // The popover's close action while it is shown; the popover sets and clears it.
    std::function<void()> dismissPopover;

    static inline const QString kOwedKey = QStringLiteral("QM.howItWorks.owed");
    static inline const QString kShowRemainingKey = QStringLiteral("QM.showRemainingPercentage");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveTo(HowItWorks::Step step);
    bool menuBarHasTools() const;
    void update();
    HowItWorksBubble* makeBubble(const HowItWorks::Card& card, std::optional<int> tipX,
                                 bool arrowUp);
    void placeBesidePopover();
    void placeAtStatusItem(const HowItWorks::Card& card);
    void observePopover();
    void stopObservingPopover();
    QRect screenArea(const std::optional<QRect>& anchor) const;
    std::optional<QRect> iconAnchor() const;

    Environment m_environment;
    std::unique_ptr<HowItWorksPanel> m_panel;
    HowItWorks::Step m_step = HowItWorks::Step::finished;
    QPointer<QWidget> m_observedPopover;
};

} // namespace quillmere::ui::onboarding
