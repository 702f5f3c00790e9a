/*
 * Runs the tour as a small state machine: an event sets m_step, and update() rebuilds what is on
 * screen from it. The step goes from findIt to panel when the popover opens, to stillRunning when
 * it closes, and to finished when it opens again or a bubble button is clicked. During the panel
 * step an event filter on the popover's window keeps the card beside it; the other cards are
 * placed by the tray icon's rectangle, if one was captured.
 */
#include "ui/onboarding/HowItWorksPresenter.h"

#include "base/Preferences.h"
#include "ui/onboarding/HowItWorksBubble.h"
#include "ui/onboarding/HowItWorksPanel.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/PopoverOpener.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace quillmere::ui::onboarding {

namespace {

Q_LOGGING_CATEGORY(lcHowItWorks, "quillmere.HowItWorks")

using HowItWorks::Step;

// Finds the popover by object name among the top-level windows, passing over hidden ones and those
// 100 px wide or less. Null means there is nothing to sit beside.
QWidget* visiblePopoverWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"popoverWindow" && window->isVisible() &&
            window->width() > 100) {
            return window;
        }
    }
    return nullptr;
}

// Falls back step by step: the screen under the point, the primary screen, the first one listed,
// then a fixed 1280 by 800 area, so placement has a rectangle to work in even with no screen at
// all.
QRect screenAreaAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen && !QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().first();
    }
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

HowItWorksPresenter::Environment sharedEnvironment()
{
    HowItWorksPresenter::Environment environment;
    environment.preferences = &base::Preferences::shared();
    environment.opener = &PopoverOpener::shared();
    environment.onboardingWindowOpen = [] { return OnboardingPresenter::shared().isWindowOpen(); };
    environment.popoverWindow = visiblePopoverWindow;
    environment.screenArea = screenAreaAt;
    return environment;
}

} // namespace

bool HowItWorksPresenter::menuBarHasTools() const
{
    // An injected function wins over the opener. With no opener, or no icon captured yet, the
    // answer is false.
    if (m_environment.menuBarHasTools) {
        return m_environment.menuBarHasTools();
    }
    // The card speaks of numbers while the tray's icon shows readings; before the first one it
    // shows the application's mark.
    const std::optional<PopoverOpener::TrayIcon> icon =
        m_environment.opener ? m_environment.opener->capturedIcon() : std::nullopt;
    return icon && icon->showsReadings;
}

HowItWorksPresenter& HowItWorksPresenter::shared()
{
    static HowItWorksPresenter presenter(sharedEnvironment());
    return presenter;
}

HowItWorksPresenter::HowItWorksPresenter(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
}

HowItWorksPresenter::~HowItWorksPresenter()
{
    stopObservingPopover();
}

// A missing key counts as not owed. While the onboarding window is open this returns before the
// debt is cleared, so a later call can still start the tour.
void HowItWorksPresenter::startIfOwed()
{
    base::Preferences& preferences = *m_environment.preferences;
    if (!preferences.boolValue(kOwedKey).value_or(false) ||
        (m_environment.onboardingWindowOpen && m_environment.onboardingWindowOpen())) {
        return;
    }
    preferences.setBool(kOwedKey, false);
    qCInfo(lcHowItWorks) << "tour started";
    // A popover that is already open will not report opening again, so the tour starts at its card
    // instead of waiting at findIt.
    m_step = m_environment.opener->isPopoverOpen() ? Step::panel : Step::findIt;
    update();
}

void HowItWorksPresenter::replay()
{
    qCInfo(lcHowItWorks).noquote() << QStringLiteral("tour replayed, panel open: %1")
                                          .arg(m_environment.opener->isPopoverOpen() ? 1 : 0);
    // Set before the popover is dismissed: were the step still panel, popoverDidClose() would move
    // the tour on to stillRunning.
    m_step = Step::findIt;
    if (dismissPopover) {
        // Card 1 ignores the popover's close report that follows.
        const std::function<void()> dismiss = dismissPopover;
        // Calls a copy, because the popover clears dismissPopover and may do so while the function
        // is still running.
        dismiss();
    }
    update();
}

void HowItWorksPresenter::popoverDidOpen()
{
    if (m_step == Step::findIt) {
        moveTo(Step::panel);
    } else if (m_step == Step::stillRunning) {
        moveTo(Step::finished);
    }
}

void HowItWorksPresenter::popoverDidClose()
{
    if (m_step == Step::panel) {
        moveTo(Step::stillRunning);
    }
}

void HowItWorksPresenter::finish()
{
    if (m_step != Step::finished) {
        moveTo(Step::finished);
    }
}

void HowItWorksPresenter::moveTo(Step step)
{
    qCInfo(lcHowItWorks).noquote() << QStringLiteral("tour: %1").arg(HowItWorks::toRaw(step));
    m_step = step;
    update();
}

// Runs after each change of step. Observation ends first and is taken up again just for the panel
// step, so the popover's moves do not shift the other cards.
void HowItWorksPresenter::update()
{
    stopObservingPopover();
    const bool showRemaining =
        m_environment.preferences->boolValue(kShowRemainingKey).value_or(false);
    const bool hasTools = menuBarHasTools();
    const std::optional<HowItWorks::Card> card = HowItWorks::card(m_step, showRemaining, hasTools);
    if (!card) {
        // Releasing the pointer empties m_panel at once, so a replay that comes before the
        // deferred deletion builds a new window.
        if (m_panel) {
            m_panel->hide();
            // The click that finished the tour may still be running inside the panel.
            m_panel.release()->deleteLater();
        }
        return;
    }
    if (!m_panel) {
        m_panel = std::make_unique<HowItWorksPanel>();
    }
    // Comes before the bubble is set, since fitting the bubble computes the input region from this
    // flag. A change also hides the window, which orderFront() at the end undoes.
    m_panel->setIgnoresMouseEvents(m_step == Step::panel);
    if (m_step == Step::panel) {
        m_panel->setBubble(makeBubble(*card, std::nullopt, true));
        placeBesidePopover();
        observePopover();
        // The popover's window may not be on screen yet on the first pass.
        QTimer::singleShot(0, this, [this, panel = QPointer<HowItWorksPanel>(m_panel.get())] {
            // By this pass the tour may have moved on or let its panel go, and
            // placeBesidePopover() uses m_panel without a check.
            if (panel && m_step == Step::panel) {
                placeBesidePopover();
                observePopover();
            }
        });
    } else {
        placeAtStatusItem(*card);
    }
    m_panel->orderFront();
}

// Both buttons get the same callback, which holds a guarded pointer because the bubble can outlast
// the presenter. The bubble has no parent until setBubble() adopts it.
HowItWorksBubble* HowItWorksPresenter::makeBubble(const HowItWorks::Card& card,
                                                  std::optional<int> tipX, bool arrowUp)
{
    QPointer<HowItWorksPresenter> self(this);
    const auto finishTour = [self] {
        if (self) {
            self->finish();
        }
    };
    return new HowItWorksBubble(card, tipX, arrowUp, finishTour, finishTour);
}

std::optional<QRect> HowItWorksPresenter::iconAnchor() const
{
    const std::optional<QRect> icon = m_environment.opener->capturedStatusItem();
    if (!icon || icon->width() <= 0) {
        return std::nullopt;
    }
    return icon;
}

QRect HowItWorksPresenter::screenArea(const std::optional<QRect>& anchor) const
{
    const QPoint point = anchor ? anchor->center() : QPoint();
    return m_environment.screenArea ? m_environment.screenArea(point) : screenAreaAt(point);
}

void HowItWorksPresenter::placeBesidePopover()
{
    QWidget* popover = m_environment.popoverWindow ? m_environment.popoverWindow() : nullptr;
    if (popover) {
        const QRect frame = popover->frameGeometry();
        m_panel->move(HowItWorks::besidePopover(frame, screenArea(frame), m_panel->size()));
        return;
    }
    // Without the popover's window: near the icon, or left where it is.
    if (const std::optional<QRect> anchor = iconAnchor()) {
        m_panel->move(HowItWorks::besideIcon(*anchor, m_panel->size()));
    }
}

// The order matters: the placement yields the arrow's tip, which the bubble needs when it is
// built, and the panel's height is known only once setBubble() has fitted it. So the first
// calculation uses the fixed bubble width, and the move comes last.
void HowItWorksPresenter::placeAtStatusItem(const HowItWorks::Card& card)
{
    const std::optional<QRect> anchor = iconAnchor();
    const QRect area = screenArea(anchor);
    const HowItWorks::IconPlacement placement =
        HowItWorks::placeAtIcon(anchor, area, HowItWorksBubble::kWidth);
    HowItWorks::Card shown = card;
    if (!placement.arrowUp) {
        // The desktop's panel sits at the bottom: say so rather than send the user looking up.
        shown.body.replace(QStringLiteral("at the top of your screen"),
                           QStringLiteral("at the bottom of your screen"));
    }
    m_panel->setBubble(makeBubble(shown, placement.tipX, placement.arrowUp));
    m_panel->move(HowItWorks::iconPanelOrigin(anchor, area, placement, m_panel->height()));
}

void HowItWorksPresenter::observePopover()
{
    // The panel card asks twice, at once and on the deferred pass; the second call does nothing if
    // the first found the window.
    if (m_observedPopover) {
        return;
    }
    QWidget* popover = m_environment.popoverWindow ? m_environment.popoverWindow() : nullptr;
    if (!popover) {
        return;
    }
    m_observedPopover = popover;
    popover->installEventFilter(this);
}

void HowItWorksPresenter::stopObservingPopover()
{
    if (m_observedPopover) {
        m_observedPopover->removeEventFilter(this);
    }
    m_observedPopover.clear();
}

// Only watches: the base class returns false, so the popover still handles its own move and
// resize.
bool HowItWorksPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedPopover && m_panel && m_step == Step::panel &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeBesidePopover();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere::ui::onboarding
