/*
 * Runs the onboarding window as four pages in a row above a fixed footer of dots and two buttons.
 * A button press or a page's callback goes through go() to showStep(), which stores the step, and
 * showPage(), which replaces the page and refreshes the footer. Picks, review state and the
 * open-at-login choice live in this view, because the pages are rebuilt when shown. The enabled
 * tools change when picks are applied, while the login choice waits for finish(). Effects outside
 * the view go through the OnboardingEnvironment, whose empty entries are filled with the program's
 * own services.
 */
#include "ui/onboarding/OnboardingFlowView.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "platform/SystemEventCoordinator.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/commandcode/CommandCodeLoginService.h"
#include "providers/mistral/MistralLoginService.h"
#include "providers/typesafe/TypeSafeLoginService.h"
#include "system/LinuxDesktopServices.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/Spring.h"
#include "ui/onboarding/DoneStep.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/onboarding/NotificationPermission.h"
#include "ui/onboarding/NotificationsStep.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetection.h"
#include "ui/onboarding/ToolsStep.h"
#include "ui/onboarding/WelcomeStep.h"
#include "ui/settings/LaunchAtLoginManager.h"
#include "ui/settings/SettingsWindowController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <variant>

namespace quillmere::ui::onboarding {

using core::ToolID;

namespace {

Q_LOGGING_CATEGORY(lcOnboarding, "quillmere.onboarding")

constexpr int kPageCount = 4;
// The tools page turning to its review of the picks, and back.
constexpr int kReviewFadeMilliseconds = 200;
// pageArrival() and pageLeaving() find the running animations by these object names, so no
// pointers to them are kept.
constexpr char kPageArrivalName[] = "pageArrival";
constexpr char kPageLeavingName[] = "pageLeaving";

// Reads the present state first and writes only when it differs from the wanted one, so finishing
// with the choice unchanged leaves the login setting alone.
void applyOpenAtLoginOnDesktop(bool wanted)
{
    // The manager is made anew for each call, while the desktop services it works on are created
    // once and kept.
    static system::LinuxDesktopServices desktop;
    settings::LaunchAtLoginManager manager(desktop);
    manager.refreshStatus();
    if (manager.isEnabled() == wanted) {
        return;
    }
    manager.setEnabled(wanted);
}

// Gives true only for a completed sign-in. The model comes as a QPointer by value, since the
// coroutine may still be waiting on the user after the model has gone.
QCoro::Task<bool> signInWithTool(QPointer<app::AppViewModel> model, ToolID tool)
{
    switch (tool) {
    case ToolID::Claude: {
        QPointer<providers::claude::ClaudeUsageViewModel> claude =
            model ? model->claudeVM() : nullptr;
        if (!claude) {
            co_return false;
        }
        co_await claude->signInWithBrowser();
        // The view model is checked again after the wait, as it may have been deleted meanwhile.
        // It reports failure through its error message, so no message counts as success.
        co_return claude && !claude->errorMessage();
    }
    case ToolID::Codex: {
        QPointer<providers::codex::CodexUsageViewModel> codex = model ? model->codexVM() : nullptr;
        if (!codex) {
            co_return false;
        }
        co_await codex->signInWithChatGPT();
        co_return codex && !codex->errorMessage();
    }
    case ToolID::TypeSafe: {
        const providers::typesafe::TypeSafeLoginService::Outcome outcome =
            co_await providers::typesafe::TypeSafeLoginService::shared().signIn();
        // The outcome is a variant, and only the alternative holding an account means the user is
        // signed in.
        co_return std::holds_alternative<providers::typesafe::TypeSafeSessionAccount>(outcome);
    }
    case ToolID::CommandCode: {
        const auto failure =
            co_await providers::commandcode::CommandCodeLoginService::shared().signIn();
        // Here the service returns a failure or nothing, so an empty result is the success.
        co_return !failure.has_value();
    }
    case ToolID::Mistral: {
        const auto failure = co_await providers::mistral::MistralLoginService::shared().signIn();
        co_return !failure.has_value();
    }
    // The remaining tools have no sign-in from this page and report failure straight away.
    default:
        co_return false;
    }
}

void openToolSettings(ToolID tool)
{
    settings::SettingsWindowController& controller = settings::SettingsWindowController::shared();
    // Set before the broadcast and before the window is shown, so whoever reacts to either finds
    // the requested provider in place.
    controller.setRequestedProvider(tool);
    base::Broadcasts::instance().post(QStringLiteral("QM.settings.providerRequested"));
    controller.show(true);
}

// Fills the entries the caller left empty and leaves those it set. The motion watcher is not
// handled here, because the constructor makes it as a child of the view.
OnboardingEnvironment withDefaults(OnboardingEnvironment environment, app::AppViewModel& model)
{
    if (!environment.permission) {
        environment.permission = &NotificationPermission::shared();
    }
    if (!environment.clock) {
        environment.clock = &base::Clock::system();
    }
    if (!environment.complete) {
        environment.complete = [] { OnboardingPresenter::shared().complete(); };
    }
    if (!environment.applyOpenAtLogin) {
        environment.applyOpenAtLogin = applyOpenAtLoginOnDesktop;
    }
    if (!environment.signIn) {
        // Held weakly because the environment's functions can be called after the model is gone;
        // sign-in through the model then gives false.
        QPointer<app::AppViewModel> weakModel(&model);
        environment.signIn = [weakModel](ToolID tool) { return signInWithTool(weakModel, tool); };
    }
    if (!environment.openSettings) {
        environment.openSettings = openToolSettings;
    }
    if (!environment.unreachable) {
        QPointer<app::AppViewModel> weakModel(&model);
        environment.unreachable = [weakModel](ToolID tool) {
            // With the whole machine offline, any tool counts as unreachable without asking its
            // provider. Otherwise a missing model or provider counts as reachable.
            if (platform::SystemEventCoordinator::shared().isOffline()) {
                return true;
            }
            const core::ToolProvider* provider = weakModel ? weakModel->provider(tool) : nullptr;
            return provider && provider->isUnreachable();
        };
    }
    if (!environment.trayIcon) {
        environment.trayIcon = [] { return PopoverOpener::shared().capturedIcon(); };
    }
    if (!environment.notificationsAsked) {
        environment.notificationsAsked = [] {
            NotificationOnboardingPresenter::shared().markShown();
        };
    }
    return environment;
}

} // namespace

OnboardingFlowView::OnboardingFlowView(app::AppViewModel& model, OnboardingEnvironment environment,
                                       QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_environment(withDefaults(std::move(environment), model))
    , m_motion(m_environment.motion)
{
    if (!m_motion) {
        // Owned by the view; a watcher passed in by the caller is used as it is and gets no new
        // parent.
        m_motion = new system::ReducedMotionWatcher(QDBusConnection::sessionBus(), this);
    }
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 0);
    column->setSpacing(0);
    // Holds the current page and takes the spare height, so the footer stays at the bottom while
    // pages are exchanged above it.
    m_pageArea = new QVBoxLayout();
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_pageArea, 1);

    auto* footer = new QVBoxLayout();
    footer->setContentsMargins(28, 12, 28, 22);
    footer->setSpacing(14);
    m_dots = new ProgressDots(kPageCount, 0, this);
    footer->addWidget(m_dots, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    m_secondary = onboardingStyle::button(QString(), onboardingStyle::ButtonKind::Plain, this);
    m_primary = onboardingStyle::button(QString(), onboardingStyle::ButtonKind::Prominent, this);
    m_primary->setMinimumWidth(140);
    m_primary->setDefault(true);
    m_primary->setAutoDefault(true);
    buttons->addWidget(m_secondary);
    buttons->addStretch(1);
    buttons->addWidget(m_primary);
    footer->addLayout(buttons);
    column->addLayout(footer);

    connect(m_primary, &QPushButton::clicked, this, [this] { primaryAction(); });
    // Return does what the primary button does, on every page.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // A default button answers Return by itself only inside a QDialog, and this view is a
        // plain widget. The window context makes the key work wherever the focus is in the window.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { primaryAction(); });
    }
    // The button is hidden on the other two pages, so they need no case here.
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (m_step == Step::Tools) {
            goBack();
        } else if (m_step == Step::Notifications) {
            go(Step::Done);
        }
    });
    // There is no earlier page yet, so the first one appears without the arrival fade.
    showPage();
}

OnboardingFlowView::~OnboardingFlowView() = default;

// The picks are stored even when the tools page is not showing, and are handed to it when it is
// next built. The footer follows because the primary title counts them.
void OnboardingFlowView::setPickedTools(const std::optional<QSet<ToolID>>& picks)
{
    m_pickedTools = picks;
    if (m_toolsStep) {
        m_toolsStep->rebuild();
    }
    refreshFooter();
}

// Moves to a page and works out the slide direction from the step order. If the direction stays
// the same the page changes at once. If it turns, as when going from Tools back to Welcome after
// moving forward, the new direction is stored and the page changes on the next pass of the event
// loop. Until then m_step still names the old page.
void OnboardingFlowView::go(Step target)
{
    if (target == m_step) {
        return;
    }
    const bool forward = static_cast<int>(m_step) < static_cast<int>(target);
    if (forward == m_slideForward) {
        showStep(target);
        return;
    }
    m_slideForward = forward;
    // With the view as context, the call is dropped if the view is deleted first.
    QTimer::singleShot(0, this, [this, target] { showStep(target); });
}

void OnboardingFlowView::showStep(Step step)
{
    // Checked again because two delayed calls can carry the same target; the second must not
    // rebuild the page or emit stepChanged.
    if (step == m_step) {
        return;
    }
    m_step = step;
    showPage();
    Q_EMIT stepChanged();
}

// Moves on only if `from` is still the current page. The notifications page calls this after a
// delay, and if the user has pressed Continue meanwhile, the late call must not act on Done.
void OnboardingFlowView::advance(Step from)
{
    if (m_step != from || m_step == Step::Done) {
        return;
    }
    // Relies on the steps being numbered in page order without gaps, as do goBack() and the dots.
    go(static_cast<Step>(static_cast<int>(m_step) + 1));
}

void OnboardingFlowView::goBack()
{
    // The tools page has two states, so Back first returns from the review to the picks, and a
    // second press leaves the page.
    if (m_toolsReviewing) {
        setToolsReviewing(false);
        return;
    }
    if (m_step != Step::Welcome) {
        go(static_cast<Step>(static_cast<int>(m_step) - 1));
    }
}

void OnboardingFlowView::primaryAction()
{
    switch (m_step) {
    case Step::Welcome:
        go(Step::Tools);
        return;
    case Step::Tools:
        // The first press applies the picks and turns to the review; the second leaves the page.
        // With no picks, applyToolPicks() goes on directly.
        if (m_toolsReviewing) {
            go(Step::Notifications);
        } else {
            applyToolPicks();
        }
        return;
    case Step::Notifications:
        go(Step::Done);
        return;
    case Step::Done:
        finish();
        return;
    }
}

void OnboardingFlowView::finish()
{
    if (m_finished) {
        return;
    }
    // Set before complete() is called, so a second press or a call coming back in from it does not
    // finish twice.
    m_finished = true;
    // The login choice takes effect here, before completion, and not when it is toggled on the
    // last page.
    m_environment.applyOpenAtLogin(m_openAtLogin);
    m_environment.complete();
}

QString OnboardingFlowView::primaryTitle() const
{
    switch (m_step) {
    case Step::Welcome:
        return QStringLiteral("Get Started");
    case Step::Tools: {
        if (m_toolsReviewing) {
            return QStringLiteral("Continue");
        }
        // Unset picks count as none, and both give Continue, matching applyToolPicks(), which then
        // skips the review. One pick gives "Set up 1 tool" and three give "Set up 3 tools".
        const qsizetype picks = m_pickedTools ? m_pickedTools->size() : 0;
        if (picks == 0) {
            return QStringLiteral("Continue");
        }
        if (picks == 1) {
            return QStringLiteral("Set up 1 tool");
        }
        return QStringLiteral("Set up %1 tools").arg(picks);
    }
    case Step::Notifications:
        return QStringLiteral("Continue");
    case Step::Done:
        break;
    }
    return QStringLiteral("Show me how it works");
}

std::optional<QString> OnboardingFlowView::secondaryTitle() const
{
    switch (m_step) {
    case Step::Tools:
        return QStringLiteral("Back");
    case Step::Notifications:
        return QStringLiteral("Not Now");
    case Step::Welcome:
    case Step::Done:
        break;
    }
    // No title means no button: refreshFooter() hides it.
    return std::nullopt;
}

// Turns the picks into changes to the enabled tools and then shows the review.
void OnboardingFlowView::applyToolPicks()
{
    const QSet<ToolID> picks = m_pickedTools.value_or(QSet<ToolID>());
    // Without picks the enabled tools stay as they are, rather than being turned off.
    if (picks.isEmpty()) {
        advance(Step::Tools);
        return;
    }
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    QSet<ToolID> found;
    // Looks at the supported tools, not just the picked ones, because toolPickChanges() also
    // decides what to turn off.
    for (const ToolID tool : core::supportedToolIDs()) {
        if (isToolFound(tool, m_model, roots)) {
            found.insert(tool);
        }
    }
    const QSet<ToolID> enabled = m_model.enabledToolIDs();
    const ToolPickChanges changes =
        toolPickChanges(core::supportedToolIDs(), picks, found, enabled);
    for (const ToolID tool : changes.turnOn) {
        // The set is read afresh for each tool, so a change the model makes in between is kept and
        // not overwritten by an older copy.
        QSet<ToolID> tools = m_model.enabledToolIDs();
        tools.insert(tool);
        m_model.setEnabledToolIDs(tools);
    }
    // Runs after the additions: if A is enabled, B is to be turned on and A off, the set goes from
    // A to A and B and then to B, without being empty in between.
    for (const ToolID tool : changes.turnOff) {
        QSet<ToolID> tools = m_model.enabledToolIDs();
        tools.remove(tool);
        m_model.setEnabledToolIDs(tools);
    }
    qCInfo(lcOnboarding).noquote()
        << QStringLiteral("Tool picker: on %1, off %2, to set up %3")
               .arg(quotedRawList(changes.turnOn), quotedRawList(changes.turnOff),
                    quotedRawList(changes.toSetUp));
    setToolsReviewing(true);
}

void OnboardingFlowView::setToolsReviewing(bool reviewing)
{
    // Without a real change there is no fade, and the page is not told again.
    if (m_toolsReviewing == reviewing) {
        return;
    }
    m_toolsReviewing = reviewing;
    if (m_toolsStep) {
        // The fade is started while the old content still stands, and the content is switched
        // after it.
        kit::crossFade(*m_toolsStep, kReviewFadeMilliseconds, kit::easeOut());
        m_toolsStep->setReviewing(reviewing);
    }
    refreshFooter();
}

bool OnboardingFlowView::reducesMotion() const
{
    return m_motion->reducesMotion();
}

QAbstractAnimation* OnboardingFlowView::pageArrival() const
{
    // The animation is a direct child of the page and deletes itself when it stops, so the result
    // is null once the page has settled.
    return m_page ? m_page->findChild<QAbstractAnimation*>(QString::fromLatin1(kPageArrivalName),
                                                           Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QVariantAnimation* OnboardingFlowView::pageLeaving() const
{
    // Searches the whole tree below the view, because the animation belongs to the picture label
    // and not to the view itself.
    return findChild<QVariantAnimation*>(QString::fromLatin1(kPageLeavingName));
}

// Lets the old page slide out and fade as a still picture, so the real widget can be removed at
// once and take no more input.
void OnboardingFlowView::leavePage()
{
    // A page that is not on screen or has no area leaves nothing to animate.
    if (!m_page->isVisible() || m_page->width() <= 0 || m_page->height() <= 0) {
        return;
    }
    auto* picture = new QLabel(this);
    // Clicks go through the fading picture to the new page beneath it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the page's own drawing: the background stays behind it, where the new page arrives.
    QPixmap look(m_page->size() * devicePixelRatioF());
    // The pixmap is sized in device pixels: a 300 by 200 page at a ratio of 2 gives 600 by 400,
    // and setting the ratio makes it draw at 300 by 200 again.
    look.setDevicePixelRatio(devicePixelRatioF());
    look.fill(Qt::transparent);
    m_page->render(&look, QPoint(), QRegion(), QWidget::DrawChildren);
    picture->setPixmap(look);
    picture->setGeometry(m_page->geometry());
    auto* opacity = new QGraphicsOpacityEffect(picture);
    opacity->setOpacity(1.0);
    picture->setGraphicsEffect(opacity);
    picture->show();
    picture->raise();
    const QPoint start = picture->pos();
    // Going forward the old page moves left, going back it moves right. With reduced motion the
    // shift is 0 and only the fade remains.
    const double shift = reducesMotion()  ? 0.0
                         : m_slideForward ? -kOnboardingTravel
                                          : kOnboardingTravel;
    auto* motion = new QVariantAnimation(picture);
    motion->setObjectName(QString::fromLatin1(kPageLeavingName));
    motion->setDuration(kPageLeaveMilliseconds);
    motion->setEasingCurve(kit::easeIn());
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    connect(motion, &QVariantAnimation::valueChanged, picture,
            [picture, opacity, start, shift](const QVariant& value) {
                const double share = value.toDouble();
                // The share runs from 0 to 1. With a shift of -24, a share of 0.5 puts the picture
                // 12 to the left at half opacity. Counting from the start position keeps rounding
                // from adding up.
                picture->move(start + QPoint(static_cast<int>(std::lround(shift * share)), 0));
                opacity->setOpacity(1.0 - share);
            });
    // Deleting the picture also deletes its opacity effect and this animation, which are its
    // children.
    connect(motion, &QAbstractAnimation::finished, picture, &QObject::deleteLater);
    motion->start();
}

// Fades the new page in on a spring. The sideways movement is not done here but by the page's
// elements, through the travel property set in showPage().
void OnboardingFlowView::arrivePage()
{
    auto* opacity = new QGraphicsOpacityEffect(m_page);
    opacity->setOpacity(0.0);
    m_page->setGraphicsEffect(opacity);
    auto* fade = new kit::SpringAnimation(kStepSpring, m_page);
    fade->setObjectName(QString::fromLatin1(kPageArrivalName));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // With the effect as context, the connection ends when the effect is deleted.
    connect(fade, &QVariantAnimation::valueChanged, opacity,
            [opacity](const QVariant& value) { opacity->setOpacity(value.toDouble()); });
    // In place, the page draws itself again without the detour through a picture.
    QPointer<QWidget> page = m_page;
    connect(fade, &QAbstractAnimation::finished, this, [page] {
        if (page) {
            // Setting no effect deletes the opacity effect. The page is held weakly because it may
            // have been replaced before this runs.
            page->setGraphicsEffect(nullptr);
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Replaces the current page with a new one for m_step. The old page has to be pictured before it
// is hidden, and the direction has to be set before the new page is built.
void OnboardingFlowView::showPage()
{
    // The arriving page's elements come in from the side it comes from.
    const bool reduce = reducesMotion();
    // Set before the page is constructed, since a page such as NotificationsStep creates its
    // entrances in its constructor.
    setProperty(kTravelProperty, reduce           ? 0.0
                                 : m_slideForward ? kOnboardingTravel
                                                  : -kOnboardingTravel);
    setProperty(kReduceMotionProperty, reduce);
    // Read before the old page is hidden below; afterwards it would be false and the new page
    // would not fade in.
    const bool replacing = m_page && m_page->isVisible();
    if (m_page) {
        leavePage();
        m_pageArea->removeWidget(m_page);
        m_page->hide();
        // Deleted later rather than at once, because this can run inside a callback or signal from
        // that very page.
        m_page->deleteLater();
    }
    // The leaving tools page lives on for a moment, and setPickedTools() and setToolsReviewing()
    // must no longer reach it.
    m_toolsStep.clear();
    QWidget* page = nullptr;
    switch (m_step) {
    case Step::Welcome: {
        const QList<ToolID> found = foundTools(m_model);
        // One unreachable tool among those found is enough; with none found the result is false.
        const bool offline = std::any_of(found.cbegin(), found.cend(), m_environment.unreachable);
        page = new WelcomeStep(m_model, found, offline, this);
        break;
    }
    case Step::Tools: {
        // Picks and review state are handed in, so a page built anew opens where the user left it.
        auto* tools = new ToolsStep(m_model, m_pickedTools, m_toolsReviewing, m_environment, this);
        connect(tools, &ToolsStep::pickedChanged, this, [this] { refreshFooter(); });
        m_toolsStep = tools;
        page = tools;
        break;
    }
    case Step::Notifications:
        page = new NotificationsStep(
            m_model, [this] { advance(Step::Notifications); }, *m_environment.permission,
            *m_environment.clock, this);
        // Reported as soon as the page is built, whatever the user answers. By default this marks
        // the separate notification onboarding as shown.
        m_environment.notificationsAsked();
        break;
    case Step::Done:
        page = new DoneStep(m_model, m_openAtLogin, m_environment.trayIcon(), this);
        // The toggle is merely remembered here, so the choice survives until finish() applies it.
        connect(static_cast<DoneStep*>(page), &DoneStep::openAtLoginToggled, this,
                [this](bool on) { m_openAtLogin = on; });
        break;
    }
    m_page = page;
    m_pageArea->addWidget(page);
    if (replacing) {
        arrivePage();
    }
    refreshFooter();
}

void OnboardingFlowView::refreshFooter()
{
    // The step's number serves as the index of the dot, so the first page lights dot 0 and the
    // last dot 3.
    m_dots->setCurrent(static_cast<int>(m_step));
    m_primary->setText(primaryTitle());
    const std::optional<QString> secondary = secondaryTitle();
    m_secondary->setVisible(secondary.has_value());
    m_secondary->setText(secondary.value_or(QString()));
}

void OnboardingFlowView::paintEvent(QPaintEvent* /*event*/)
{
    // Paints the background for the whole window, footer included; leavePage() leaves it out of
    // its picture so that it stays still while pages move.
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgbF(0.105F, 0.105F, 0.105F));
    gradient.setColorAt(1, QColor::fromRgbF(0.055F, 0.055F, 0.055F));
    painter.fillRect(rect(), gradient);
}

} // namespace quillmere::ui::onboarding
