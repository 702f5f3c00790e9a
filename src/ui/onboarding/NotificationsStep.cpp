/*
 * Builds the notifications page with its two drawn example notices, and keeps its button and
 * status line in step with the permission. The click, the change signal, the application becoming
 * active and a timed loop lead to refreshControls() or recheckAuthorization(), which read the
 * status from the permission object instead of storing it. The asynchronous methods run on their
 * own after being started, so after a wait they check that the page still exists before touching
 * it. The destructor cancels the token that their sleeps wait on. A grant found by a recheck calls
 * the advance callback once, after a short delay.
 */
#include "ui/onboarding/NotificationsStep.h"

#include "base/Clock.h"
#include "insights/ResetPhrase.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageNotices.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/NotificationPermission.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetection.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtMath>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

constexpr double kExampleResetSeconds = 7200;
constexpr int kWorkingSpinnerSide = 12;
constexpr double kOlderBannerScale = 0.96;
constexpr double kOlderBannerOpacity = 0.75;
constexpr int kColumnSpacing = 22;

} // namespace

NotificationBanner::NotificationBanner(const QString& title, const QString& message,
                                       const QString& time, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_message(message)
{
    // The width is fixed before the height is worked out below, because the number of message
    // lines depends on it.
    setFixedWidth(kWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(11);
    auto* icon = new QLabel(this);
    icon->setPixmap(style::appIcon(32, devicePixelRatioF()));
    icon->setFixedSize(32, 32);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    QLabel* titleLabel =
        style::label(title, style::font(12.5, QFont::DemiBold), style::white(0.95), this);
    // With its own width ignored, a long title is cut off in the space left over instead of
    // pushing the time out of the banner.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(titleLabel, 1);
    top->addWidget(style::label(time, style::font(11), style::white(style::kTertiary), this));
    texts->addLayout(top);
    QLabel* body =
        style::label(message, style::font(12), style::white(style::kSecondary), this, true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    // At most two lines of message: the banner's height is the title and those lines.
    const QFontMetricsF titleMetrics(style::font(12.5, QFont::DemiBold));
    const QFontMetricsF bodyMetrics(style::font(12));
    // The left margin, icon, gap and right margin come off the width: 360 - 12 - 32 - 11 - 12
    // leaves 293 for the text. The numbers repeat the layout above and have to change with it.
    const double textWidth = kWidth - 12 - 32 - 11 - 12;
    const int lines = bodyMetrics.horizontalAdvance(message) > textWidth ? 2 : 1;
    // The floor of 52 is the 32 high icon with the 10 margins above and below. Otherwise the
    // height is margin, title, gap of 2, message lines and margin, rounded up so that no part of a
    // line is lost.
    setFixedHeight(std::max(
        52, qCeil(10 + titleMetrics.height() + 2 + lines * bodyMetrics.lineSpacing() + 10)));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
}

void NotificationBanner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgbF(0.19F, 0.19F, 0.19F);
    fill.setAlphaF(0.92F);
    painter.setBrush(fill);
    painter.setPen(QPen(style::white(0.1), 0.5));
    // A pen 0.5 wide reaches 0.25 to either side of its path, so the inset of 0.25 keeps the
    // outline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
}

// Lays out banners, heading and controls between two equal stretches, then connects the signals,
// and starts watching last, when the widgets that refreshControls() writes to exist.
NotificationsStep::NotificationsStep(app::AppViewModel& model, std::function<void()> advance,
                                     NotificationPermission& permission, base::Clock& clock,
                                     QWidget* parent)
    : QWidget(parent)
    , m_advance(std::move(advance))
    , m_permission(permission)
    , m_clock(clock)
{
    // The tool is chosen once, so the banners keep its name even if the enabled tools change while
    // the page is up.
    const QString name = core::displayName(notificationExampleTool(model));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 0, 36, 0);
    column->setSpacing(kColumnSpacing);
    column->addStretch(1);

    auto* banners = new QWidget(this);
    auto* bannerColumn = new QVBoxLayout(banners);
    // The gap below the banners is theirs, so the last one's shadow is not cut off at its edge.
    bannerColumn->setContentsMargins(0, 0, 0, kColumnSpacing);
    bannerColumn->setSpacing(8);
    bannerColumn->addWidget(
        entrance(
            new NotificationBanner(name + QStringLiteral(" Usage at 70%"),
                                   firstBannerMessage(clock.now(), QTimeZone::systemTimeZone()),
                                   QStringLiteral("now"), banners),
            0),
        0, Qt::AlignHCenter);
    // The second notice reads as an older one behind the first: smaller and fainter.
    auto* older = new NotificationBanner(name + QStringLiteral(" is available again"),
                                         QStringLiteral("Your ") + name +
                                             QStringLiteral(" limit has reset. You're good to go."),
                                         QStringLiteral("2h ago"), banners);
    bannerColumn->addWidget(entrance(older, 1), 0, Qt::AlignHCenter);
    // Drawn smaller about its centre, in a slot of full size, and fainter, shadow and all.
    entranceEffectOf(*older)->setRestingOpacity(kOlderBannerOpacity);
    entranceEffectOf(*older)->setRestingScale(kOlderBannerScale);
    // Gives assistive technology one description for the pair of sample notices.
    banners->setAccessibleName(QStringLiteral("Example notifications: ") + name +
                               QStringLiteral(" usage at 70 percent, and ") + name +
                               QStringLiteral(" available again after a reset."));
    auto* upper = new QVBoxLayout();
    upper->setSpacing(0);
    upper->addWidget(banners);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(style::label(QStringLiteral("Stay ahead of your limits"),
                                    style::font(17, QFont::DemiBold), style::white(0.95), this,
                                    false, Qt::AlignCenter));
    heading->addWidget(style::label(
        QStringLiteral("A heads-up before you run out, and a ping the moment a limit resets. "
                       "Pace yourself and never get blocked mid-task."),
        style::font(13), style::white(style::kSecondary), this, true, Qt::AlignCenter));
    upper->addWidget(entrance(heading, 2, this));
    column->addLayout(upper);

    auto* controls = new QVBoxLayout();
    controls->setSpacing(12);
    m_button = style::button(QString(), style::ButtonKind::Bordered, this);
    // Keeps the button from shrinking when the spinner takes the place of its text.
    m_button->setMinimumWidth(220);
    controls->addWidget(m_button, 0, Qt::AlignHCenter);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    statusRow->addStretch(1);
    m_statusSymbol = new QLabel(this);
    m_statusSymbol->setFixedSize(14, 14);
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    m_status = style::label(QString(), style::font(11), style::white(style::kTertiary), this, false,
                            Qt::AlignCenter);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    controls->addLayout(statusRow);
    column->addWidget(entrance(controls, 3, this));
    column->addStretch(1);

    // The coroutine is started and not awaited; it goes on by itself and guards against the page
    // going away.
    connect(m_button, &QPushButton::clicked, this, [this] { requestOrOpenSettings(); });
    connect(&m_permission, &NotificationPermission::authorizationStatusChanged, this,
            [this] { refreshControls(); });
    // The cast gives null for an application object without a GUI, and then the timed loop alone
    // looks for changes made elsewhere.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Coming back from the desktop's settings makes the application active, so a
                    // change made there is picked up without waiting for the next timed check.
                    if (state == Qt::ApplicationActive) {
                        recheckAuthorization();
                    }
                });
    }
    // Fills the button and status line from the status already known, before the first refresh has
    // answered.
    refreshControls();
    watch(m_shown);
}

NotificationsStep::~NotificationsStep()
{
    // Ends the sleeps in watch() and recheckAuthorization(); a cancelled sleep gives false, which
    // stops the loop and keeps the delayed advance from being called.
    m_shown.cancel();
}

// Takes the first match in the listed order. With Claude disabled, Codex enabled but not found,
// and Cursor enabled and found, the result is Cursor. The fallback is Claude even if it is
// disabled, so the banners have a name to show.
ToolID NotificationsStep::notificationExampleTool(const app::AppViewModel& model)
{
    // Read once and used for the whole search, so the tools are looked for under the same roots.
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    for (const ToolID tool :
         {ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Copilot, ToolID::Gemini}) {
        if (model.enabledToolIDs().contains(tool) && isToolFound(tool, model, roots)) {
            return tool;
        }
    }
    return ToolID::Claude;
}

QString NotificationsStep::firstBannerMessage(base::Instant now, const QTimeZone& zone)
{
    // 7200 seconds is two hours, so at 2:05 PM the example resets at 4:05 PM in the given zone. No
    // space is put between the two texts, so the phrase has to bring its own.
    const base::Instant reset = now + kExampleResetSeconds;
    return QStringLiteral("5-Hour Session has reached 70%.") +
           insights::claudeResetPhrase(reset, now, zone);
}

QString NotificationsStep::statusText() const
{
    const int status = m_permission.authorizationStatus();
    if (isNotificationOn(status)) {
        return QStringLiteral("Notifications are on");
    }
    if (status == notificationStatus::kDenied) {
        return QStringLiteral("Currently turned off. The button opens the notification "
                              "settings.");
    }
    // Has to come before the plain not-determined case, since the status is 0 in both and
    // m_noService alone tells them apart.
    if (status == notificationStatus::kNotDetermined && m_noService) {
        return kNoServiceText;
    }
    if (status == notificationStatus::kNotDetermined) {
        return QStringLiteral("Your desktop asks once. You can change it later in its "
                              "notification settings.");
    }
    return {};
}

// Compares the status before and after a refresh and acts on a change into a granted one. Going
// from 0 to 2 brings the window forward and moves on; 2 to 2 does nothing, and neither does 0 to
// 4, as ephemeral is not a grant. A grant already recorded by this page's own request is in
// `before`, so it does not advance the flow.
QCoro::Task<> NotificationsStep::recheckAuthorization()
{
    QPointer<NotificationsStep> self(this);
    const int before = m_permission.authorizationStatus();
    co_await m_permission.refreshAuthorizationStatus(false);
    // The page can be deleted while the refresh is waiting, and from here on members are read.
    if (!self) {
        co_return;
    }
    const int after = m_permission.authorizationStatus();
    if (!isNotificationGranted(after) || after == before) {
        co_return;
    }
    // Permission came from the desktop's settings: bring onboarding back in front of them.
    if (QWidget* shown = window()) {
        shown->raise();
        shown->activateWindow();
    }
    // Checked after the window is raised, so a later grant still brings the window forward without
    // advancing a second time.
    if (m_hasAutoAdvanced) {
        co_return;
    }
    // Set before the sleep, because the timed loop and the application becoming active can start
    // another recheck during the 0.7 seconds, and that one must not advance as well.
    m_hasAutoAdvanced = true;
    const base::CancellationToken shownToken = m_shown;
    const bool waited = co_await m_clock.sleep(kAdvanceDelaySeconds, shownToken);
    if (!self || !waited) {
        co_return;
    }
    // OnboardingFlowView's callback ignores this if the user has left the page during the delay.
    m_advance();
}

// A denied permission leads to the settings, an undetermined one to a request. Other statuses
// change nothing, and refreshControls() hides the button while notifications are on.
QCoro::Task<> NotificationsStep::requestOrOpenSettings()
{
    QPointer<NotificationsStep> self(this);
    // Disables the button through refreshControls(), so a second click cannot start another
    // request while this one waits.
    m_isWorking = true;
    refreshControls();
    const int status = m_permission.authorizationStatus();
    if (status == notificationStatus::kDenied) {
        // Nothing is awaited here: a change made in the settings is noticed later by a recheck.
        m_permission.openNotificationSettings();
    } else if (status == notificationStatus::kNotDetermined) {
        co_await m_permission.requestAuthorization(notificationStatus::kAlertSoundBadge, true);
        if (!self) {
            co_return;
        }
        // Nothing asks the user on this desktop: an answer that is still open means no
        // notification service runs, and the user is told instead of seeing nothing happen.
        m_noService = m_permission.authorizationStatus() == notificationStatus::kNotDetermined;
    }
    m_isWorking = false;
    refreshControls();
}

// Reads the permission at once and then rechecks every 1.5 seconds until the sleep is cancelled.
// The first read does not go through recheckAuthorization(), so permission that it finds already
// granted does not skip the page.
QCoro::Task<> NotificationsStep::watch(base::CancellationToken cancel)
{
    QPointer<NotificationsStep> self(this);
    co_await m_permission.refreshAuthorizationStatus(false);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    // Taken before the loop so that the loop condition does not reach through a page that may be
    // gone; the clock outlives it.
    base::Clock& clock = m_clock;
    while (co_await clock.sleep(kRecheckSeconds, cancel)) {
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        // Not awaited, so the loop keeps its pace while a recheck sits out its delay before
        // advancing.
        recheckAuthorization();
    }
}

// Sets the button and the status line anew from the permission, m_isWorking and m_noService, so it
// can be called after any change to them.
void NotificationsStep::refreshControls()
{
    const int status = m_permission.authorizationStatus();
    const bool on = isNotificationOn(status);
    m_button->setVisible(!on);
    m_button->setEnabled(!m_isWorking);
    if (m_isWorking) {
        m_button->setText(QString());
        kit::showSpinnerIcon(*m_button, kWorkingSpinnerSide, [] { return style::white(0.92); });
    } else {
        kit::hideSpinnerIcon(*m_button);
        m_button->setText(status == notificationStatus::kDenied
                              ? QStringLiteral("Open Notification Settings")
                              : QStringLiteral("Allow Notifications"));
        m_button->setIcon(QIcon(system::symbolPixmap(QStringLiteral("bell.badge"), 14,
                                                     style::white(0.92), devicePixelRatioF())));
    }
    m_status->setText(statusText());
    // In the remaining states the symbol is hidden, so its earlier picture can stay in place.
    m_statusSymbol->setVisible(on || status == notificationStatus::kDenied);
    if (on) {
        // The branches set both font and colour because the label is reused: after being on, it
        // would otherwise keep the medium 13 point font and the green.
        m_status->setFont(style::font(13, QFont::Medium));
        m_status->setStyleSheet(style::colorSheet(style::green()));
        m_statusSymbol->setPixmap(system::symbolPixmap(QStringLiteral("checkmark.circle.fill"), 14,
                                                       style::green(), devicePixelRatioF()));
    } else if (status == notificationStatus::kDenied) {
        m_status->setFont(style::font(11));
        m_status->setStyleSheet(style::colorSheet(style::orange()));
        m_statusSymbol->setPixmap(
            system::symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                 style::orange(), devicePixelRatioF()));
    } else {
        m_status->setFont(style::font(11));
        // Orange marks the missing service as a problem; the ordinary hint stays pale.
        m_status->setStyleSheet(
            style::colorSheet(m_noService ? style::orange() : style::white(style::kTertiary)));
    }
}

} // namespace quillmere::ui::onboarding
