/*
 * Builds the windows that the look tests draw, apart from the settings window and the popover, and
 * hands each back as a plain widget to grab. `open` picks a helper by window; the helper prepares
 * preferences and model, shows the real window and runs its animations to their end, so that two
 * drawings of it can be compared. The windows stay owned by this object until `close`, which the
 * destructor calls too. The Activity windows read the store that `storeActivity` fills, so that
 * call has to come before `open`.
 */
#include "LookSwitchWindows.h"

#include "activity/ActivityShareSheet.h"
#include "activity/ActivityView.h"
#include "activity/YearInReviewView.h"
#include "history/ActivityDay.h"
#include "model/AppViewModel.h"
#include "ui/menubar/NotchMode.h"
#include "ui/onboarding/DoneStep.h"
#include "ui/onboarding/OnboardingFlowView.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/OnboardingWindow.h"
#include "ui/onboarding/PopoverOpener.h"
#include "ui/onboarding/ReleaseNotes.h"
#include "ui/onboarding/WhatsNewView.h"
#include "ui/popover/PinnedWindow.h"

#include <QAbstractAnimation>
#include <QCoroTask>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizePolicy>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <utility>

namespace quillmere::ui {

using core::ToolID;

// No tab means the overview: home is selected and the model's selected tool is left as it was.
void chooseTab(app::AppViewModel& model, std::optional<ToolID> tab)
{
    model.setHomeSelected(!tab);
    if (tab) {
        model.setSelectedToolID(*tab);
    }
}

LookSwitchWindows::LookSwitchWindows(app::AppViewModel& model, base::Preferences& preferences,
                                     base::Clock& clock, system::DesktopServices& desktop,
                                     std::function<void()> settle)
    : m_model(model)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_desktop(desktop)
    , m_settle(std::move(settle))
{
}

// Closing runs the settle callback, so whatever that callback uses must outlive this object.
LookSwitchWindows::~LookSwitchWindows()
{
    close();
}

void LookSwitchWindows::storeActivity()
{
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG base directory rules ask for a runtime folder that its owner alone can enter, mode
    // 0700.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_runtime.emplace("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Going through the day key gives the calendar's day for the test's clock, not the machine's
    // date, so the stored days stay in step with what views using that clock call today.
    const QDate today = *m_calendar.dateFromDayKey(m_calendar.dayKey(m_clock.now()));
    QList<activity::ActivityDay> days;
    const auto add = [&days](QDate day, const char* tool, qint64 sessions) {
        activity::ActivityDay stored{day.toString(Qt::ISODate), {}};
        stored.providers.insert(
            QString::fromLatin1(tool),
            {sessions, 0.0, 0, activity::ProviderDaySignal::Confidence::Strong});
        days.append(stored);
    };
    // Twenty days in a row ending today, with sessions cycling 1, 2, 3, 4: today has 1, three days
    // back 4, four days back 1 again.
    for (int back = 0; back < 20; ++back) {
        add(today.addDays(-back), "claude", 1 + back % 4);
    }
    // A second tool, 40 to 44 days back; days 20 to 39 stay empty, which leaves a gap between the
    // two runs.
    for (int back = 0; back < 5; ++back) {
        add(today.addDays(-40 - back), "codex", 2);
    }
    add(today.addYears(-1), "claude", 3);
    // ASSERT_TRUE needs a function returning void and leaves just this one; a caller that must
    // stop has to check for the failure itself.
    ASSERT_TRUE(QCoro::waitFor(m_activityStore.merge(days)));
}

// The widget returned still belongs to this object and is gone or closed after `close`. Null comes
// with a recorded test failure, so callers need to check before drawing.
QWidget* LookSwitchWindows::open(LookWindow window, std::optional<ToolID> tab, bool withoutTray)
{
    // There is no default label, so a compiler can warn when a new window is added to the enum
    // without a case here.
    switch (window) {
    case LookWindow::Settings:
    case LookWindow::Popover:
        break;
    case LookWindow::Pinned:
        return openPinned(tab, withoutTray);
    case LookWindow::Island:
        return openIsland(tab);
    case LookWindow::Activity:
    case LookWindow::YearInReview:
    case LookWindow::ShareSheet:
        return openActivity(window);
    case LookWindow::OnboardingWelcome:
    case LookWindow::OnboardingTools:
    case LookWindow::OnboardingReview:
    case LookWindow::OnboardingNotifications:
    case LookWindow::OnboardingDone:
    case LookWindow::NotificationPermission:
        return openOnboarding(window);
    case LookWindow::WhatsNew:
        return openWhatsNew();
    }
    ADD_FAILURE() << "the test opens the settings window and the popover itself";
    return nullptr;
}

// Can be called with nothing open, or twice: each part is checked or reset harmlessly, and the
// settling happens either way.
void LookSwitchWindows::close()
{
    if (m_pinned) {
        m_pinned->close();
        m_pinned.reset();
    }
    m_island.reset();
    // The Activity window is closed but its holder is kept, and `openActivity` shows the same one
    // again.
    if (m_activity && m_activity->window()) {
        m_activity->window()->close();
    }
    m_notificationWindow.reset();
    m_window.reset();
    m_settle();
}

// Every enabled tool is offered in the tray's place; the pinned window shows those set up.
void LookSwitchWindows::showToolsInTheTray()
{
    m_model.setMenuBarEnabledToolIDs(
        {ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Kimi, ToolID::TypeSafe});
}

// Jumps running animations to their end instead of waiting for them. It repeats because finishing
// one, or the settling after it, may start another. The search covers animations that are
// descendants of `window`; one parented elsewhere is not reached.
void LookSwitchWindows::runOutMotions(QWidget& window)
{
    for (int round = 0; round < 4; ++round) {
        m_settle();
        for (QAbstractAnimation* motion : window.findChildren<QAbstractAnimation*>()) {
            // An animation in a group is moved by its group, so it is left alone. One that loops
            // for ever reports a total of -1 and has no end to jump to. The total counts loops:
            // 200 ms played twice is set to 400.
            if (!motion->group() && motion->state() == QAbstractAnimation::Running &&
                motion->totalDuration() > 0) {
                motion->setCurrentTime(motion->totalDuration());
            }
        }
    }
    m_settle();
}

QWidget* LookSwitchWindows::openPinned(std::optional<ToolID> tab, bool withoutTray)
{
    showToolsInTheTray();
    // Written before the window is made and shown, so that it can open on the wanted tab; the home
    // marker stands for the overview.
    m_preferences.setString(QStringLiteral("QM.pinnedWindow.toolRaw"),
                            tab ? core::toRaw(*tab) : popover::kPinnedHomeMarker);
    m_pinned.emplace(m_preferences);
    // Both calls come before `show`, so the window first appears with its no-tray content already
    // in place.
    if (withoutTray) {
        m_pinned->setWithoutTray([] {});
        m_pinned->showNoTrayNotice();
    }
    m_pinned->show(m_model);
    runOutMotions(*m_pinned->window());
    return m_pinned->window();
}

// On a housing at the top of a 1512 × 982 screen.
QWidget* LookSwitchWindows::openIsland(std::optional<ToolID> tab)
{
    showToolsInTheTray();
    chooseTab(m_model, tab);
    m_preferences.setBool(QStringLiteral("QM.notchMode"), true);
    menubar::NotchEnvironment environment;
    environment.preferences = &m_preferences;
    environment.detect = [] {
        // The housing is 200 wide and centred: (1512 - 200) / 2 = 656. `floatingScreen` below has
        // to give the same rectangle, or the two would describe different screens.
        const QRectF screen(0, 0, 1512, 982);
        return std::optional(menubar::NotchGeometry{QRectF(656, 0, 200, 32), screen});
    };
    environment.floatingScreen = [] { return std::optional(QRectF(0, 0, 1512, 982)); };
    environment.canBeTranslucent = [] { return true; };
    // Motion is left on, and `runOutMotions` below carries it to its end.
    environment.reducesMotion = [] { return false; };
    m_island = std::make_unique<menubar::NotchController>(environment);
    m_island->start(m_model);
    m_island->open();
    m_island->model().setPhase(menubar::NotchPhase::Expanded); // as the open motion starts
    runOutMotions(*m_island->panel());
    return m_island->panel();
}

// The Activity window, with its review of this year or its share sheet open over it.
QWidget* LookSwitchWindows::openActivity(LookWindow window)
{
    if (!m_activity) {
        m_activity.emplace(activity::ActivityView::Services{m_activityStore, m_activityEngine,
                                                            m_preferences, m_desktop, m_clock});
    }
    m_activity->show();
    // Asked for after `show`, and checked, since the calls below go through it.
    activity::ActivityView* view = m_activity->view();
    if (!view) {
        ADD_FAILURE() << "the Activity window has no view";
        return nullptr;
    }
    // Waits for the stored days to be read, so the window is not drawn half loaded.
    QCoro::waitFor(view->load());
    runOutMotions(*m_activity->window());
    QWidget* shown = m_activity->window();
    if (window == LookWindow::YearInReview) {
        // The year comes from the test's clock, as in `storeActivity`, so the review covers the
        // year of the newest stored day.
        view->openYearInReview(m_calendar.dateFromDayKey(m_calendar.dayKey(m_clock.now()))->year());
        auto* review = view->findChild<activity::YearInReviewView*>();
        if (review) {
            QCoro::waitFor(review->load());
        }
        shown = review;
    } else if (window == LookWindow::ShareSheet) {
        view->openShareSheet();
        // The search gives null if no sheet opened; like a missing review, that is caught by the
        // check below.
        shown = view->findChild<activity::ActivityShareSheet*>();
    }
    if (!shown) {
        ADD_FAILURE() << "the Activity window opened no dialog";
        return nullptr;
    }
    runOutMotions(*shown);
    return shown;
}

// The onboarding's pages over the test's tools, asking nothing of the desktop.
onboarding::OnboardingEnvironment LookSwitchWindows::onboardingEnvironment()
{
    onboarding::OnboardingEnvironment environment;
    // These point at members of this object. The destructor's `close` drops the windows that use
    // them before the members themselves go.
    environment.permission = &m_permission;
    environment.clock = &m_clock;
    environment.motion = &m_motion;
    environment.complete = [] {};
    environment.applyOpenAtLogin = [](bool) {};
    // Answers at once that nobody signed in, so no page waits for an account.
    environment.signIn = [](ToolID) -> QCoro::Task<bool> { co_return false; };
    environment.openSettings = [](ToolID) {};
    environment.notificationsAsked = [] {};
    environment.unreachable = [](ToolID) { return false; };
    environment.trayIcon = [] { return std::optional<onboarding::PopoverOpener::TrayIcon>(); };
    return environment;
}

// The onboarding window at its page, or the notification window.
QWidget* LookSwitchWindows::openOnboarding(LookWindow window)
{
    using Step = onboarding::OnboardingFlowView::Step;
    if (window == LookWindow::NotificationPermission) {
        m_notificationWindow.emplace(m_preferences, m_permission, m_clock);
        m_notificationWindow->present();
        runOutMotions(*m_notificationWindow->window());
        return m_notificationWindow->window();
    }
    auto shown = std::make_unique<onboarding::OnboardingWindow>(
        QStringLiteral("Welcome to Quillmere"), std::function<void()>(), false);
    // The window is the flow's parent and so deletes it; `flow` must not be used once the window
    // is gone.
    auto* flow = new onboarding::OnboardingFlowView(m_model, onboardingEnvironment(), shown.get());
    shown->setContent(flow, QSize(onboarding::OnboardingPresenter::kWidth,
                                  onboarding::OnboardingPresenter::kHeight));
    // Review is reached from the Tools page further down, so both start there. Welcome has no
    // branch and stays on the page the flow begins with.
    if (window == LookWindow::OnboardingTools || window == LookWindow::OnboardingReview) {
        flow->go(Step::Tools);
    } else if (window == LookWindow::OnboardingNotifications) {
        flow->go(Step::Notifications);
    } else if (window == LookWindow::OnboardingDone) {
        flow->go(Step::Done);
    }
    m_settle();
    if (window == LookWindow::OnboardingReview) {
        // The picks have to be set before the action that leaves the page, so that Review is built
        // from them. TypeSafe is left out, which makes the picks differ from the full set of
        // enabled tools.
        flow->setPickedTools(
            QSet<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Kimi});
        flow->primaryAction();
        m_settle();
    }
    if (auto* done = qobject_cast<onboarding::DoneStep*>(flow->page())) {
        // Its picture of the panel shows the real time of day, which may turn between the two
        // drawings; the page keeps its place.
        QSizePolicy kept = done->preview()->sizePolicy();
        kept.setRetainSizeWhenHidden(true);
        done->preview()->setSizePolicy(kept);
        done->preview()->hide();
    }
    // Shown once the page is settled, so the change of page is not itself on screen.
    shown->show();
    m_window = std::move(shown);
    runOutMotions(*m_window);
    return m_window.get();
}

// Hosted as after an update: a window that takes the view's own size.
QWidget* LookSwitchWindows::openWhatsNew()
{
    // Each release gets one note with a lead and one without, so both forms of a line are drawn.
    const auto release = [](const char* version, const char* lead, const char* text) {
        return onboarding::WhatsNewSection{
            QUuid(),
            QString::fromLatin1(version),
            {{QUuid(), QString::fromLatin1(lead), QString::fromLatin1(text)},
             {QUuid(), std::nullopt, QStringLiteral("Smaller fixes.")}}};
    };
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new onboarding::WhatsNewView(QStringLiteral("2 updates \u00B7 now on 6.2"),
                                     {release("6.2", "Pinned window", "Keeps its place."),
                                      release("6.1", "Activity", "A year at a glance.")},
                                     true, {}, 460, 520, m_window.get()));
    // With no margins the layout's hint is the view's own, so the fixed window fits it exactly. It
    // has to follow `addWidget`, as the hint would otherwise be that of an empty layout.
    m_window->setFixedSize(m_window->sizeHint());
    m_window->show();
    runOutMotions(*m_window);
    return m_window.get();
}

} // namespace quillmere::ui
