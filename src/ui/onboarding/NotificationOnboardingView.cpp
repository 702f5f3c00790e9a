/*
 * Builds the window's content and follows the notification permission while it is open. A status
 * reaches applyStatus() by three ways: the permission's change signal, the periodic check in
 * watch(), and the primary button. applyStatus() stores it, lets refreshControls() redraw the
 * button and the denial note, and reports a fresh grant to the presenter, which closes the window.
 * The view can therefore disappear during a wait or inside applyStatus(), so the coroutines test a
 * guarded pointer before they touch its members again.
 */
#include "ui/onboarding/NotificationOnboardingView.h"

#include "base/Clock.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/onboarding/NotificationPermission.h"
#include "ui/onboarding/OnboardingStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::onboarding {

namespace style = onboardingStyle;

namespace {

constexpr int kPrimarySpinnerSide = 12;

// The bell on a faint accent disc.
class BellBadge final : public QWidget {
public:
    explicit BellBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(92, 92);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = style::accent();
        disc.setAlphaF(0.14F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(rect());
        // The symbol is centred on the fixed size: 26 + 40 + 26 = 92 px.
        system::paintSymbol(painter, QRectF(26, 26, 40, 40), QStringLiteral("bell.badge.fill"),
                            style::accent());
    }
};

QWidget* exampleLine(const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    auto* check = new system::SymbolView(QStringLiteral("checkmark.circle.fill"), 14,
                                         system::SymbolTint::Primary, line);
    check->setColor(style::accent());
    // Aligned to the top so the check stays level with the first line when the text wraps.
    row->addWidget(check, 0, Qt::AlignTop);
    row->addWidget(style::label(text, style::font(13), style::white(0.92), line, true), 1);
    return line;
}

} // namespace

NotificationOnboardingView::NotificationOnboardingView(NotificationOnboardingPresenter& presenter,
                                                       QWidget* parent)
    : QWidget(parent)
    , m_presenter(presenter)
{
    auto* column = new QVBoxLayout(this);
    // The window's height is fixed: with the denial note shown everything still has to fit.
    column->setContentsMargins(36, 26, 36, 22);
    column->setSpacing(16);
    column->addWidget(new BellBadge(this), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    texts->addWidget(style::label(QStringLiteral("Don't get caught at the limit"),
                                  style::font(17, QFont::DemiBold), style::white(0.95), this, false,
                                  Qt::AlignCenter));
    auto* body = new QLabel(this);
    body->setTextFormat(Qt::RichText);
    body->setText(QStringLiteral("Turn on notifications so Quillmere can warn you <i>before</i> "
                                 "you hit Claude's 5-hour or weekly cap."));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setFont(style::font(13));
    body->setStyleSheet(style::colorSheet(style::white(style::kSecondary)));
    texts->addWidget(body);
    column->addLayout(texts);

    auto* examples = new QVBoxLayout();
    examples->setSpacing(10);
    for (const QString& text : {QStringLiteral("70% used → friendly heads-up"),
                                QStringLiteral("90% used → time to wrap your task"),
                                QStringLiteral("Pace spike → ETA before you'd hit zero")}) {
        examples->addWidget(exampleLine(text, this));
    }
    column->addLayout(examples);
    // Takes up the spare height, which keeps the buttons at the bottom.
    column->addStretch(1);

    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(8);
    m_primary = style::button(QString(), style::ButtonKind::Prominent, this);
    // Sets a floor, so the button does not get shorter while a spinner stands in for its title.
    m_primary->setMinimumHeight(m_primary->sizeHint().height());
    buttons->addWidget(m_primary);
    m_denialNote =
        style::label(QStringLiteral("Your desktop won't re-ask after a denial. We'll "
                                    "take you straight to the right setting."),
                     style::font(11), style::white(style::kSecondary), this, true, Qt::AlignCenter);
    buttons->addWidget(m_denialNote);
    m_later = style::button(QStringLiteral("Maybe later"), style::ButtonKind::Plain, this);
    buttons->addWidget(m_later, 0, Qt::AlignHCenter);
    column->addLayout(buttons);

    // The returned task is dropped and the coroutine runs on by itself, which is why
    // primaryAction() guards its own use of the view.
    connect(m_primary, &QPushButton::clicked, this, [this] { primaryAction(); });
    connect(m_later, &QPushButton::clicked, this, [this] { m_presenter.dismiss(); });
    connect(&m_presenter.permission(), &NotificationPermission::authorizationStatusChanged, this,
            [this](int status) { applyStatus(status); });
    refreshControls();
    // Started last, when the controls that applyStatus() refreshes exist.
    watch(m_shown);
}

NotificationOnboardingView::~NotificationOnboardingView()
{
    // Ends the sleep in watch() early; the loop then returns without touching the view.
    m_shown.cancel();
}

// Reports a grant only on the change from not granted to granted: denied to authorized calls
// finishWithGrant() once, and a repeated authorized stops at the first branch. The new status is
// stored before that call, so a status arriving during it is compared with the current one. The
// call closes the window, so nothing here may use the view afterwards.
void NotificationOnboardingView::applyStatus(int status)
{
    if (m_status == notificationStatus::kAuthorized) {
        m_status = status;
        refreshControls();
        return;
    }
    const int old = m_status;
    m_status = status;
    refreshControls();
    if (isNotificationGranted(status) && !isNotificationGranted(old)) {
        m_presenter.finishWithGrant();
    }
}

int NotificationOnboardingView::fittingHeight(int width)
{
    // Measured with the denial note shown, so the window never has to grow when it appears.
    m_denialNote->setVisible(true);
    // Layouts leave hidden widgets out of their height, hence the note shown above;
    // refreshControls() then sets its visibility back by the status.
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    refreshControls();
    return height;
}

QString NotificationOnboardingView::primaryTitle() const
{
    if (isNotificationOn(m_status)) {
        return QStringLiteral("All set");
    }
    if (m_status == notificationStatus::kDenied) {
        return QStringLiteral("Open Notification Settings");
    }
    // Any status that is neither on nor denied ends up here, the undetermined one included.
    return QStringLiteral("Enable Notifications");
}

QCoro::Task<> NotificationOnboardingView::primaryAction()
{
    QPointer<NotificationOnboardingView> self(this);
    // Held as local references because the code after the permission request still needs both,
    // even if the view is gone by then.
    NotificationOnboardingPresenter& presenter = m_presenter;
    NotificationPermission& permission = presenter.permission();
    // Disables the button through refreshControls(), so a second click can't start a second run.
    m_isWorking = true;
    refreshControls();
    co_await permission.refreshAuthorizationStatus(false);
    if (!self) {
        co_return;
    }
    // Refreshed first, so the choice below goes by the present status and not by one from when the
    // window opened. A grant found here may already close the window.
    applyStatus(permission.authorizationStatus());
    if (!self) {
        co_return;
    }
    if (m_status == notificationStatus::kNotDetermined) {
        // The view is not tested after this wait, since the next lines use just the local
        // references. Dismissing again after the window has closed only sets the flag once more.
        co_await permission.requestAuthorization(notificationStatus::kAlertSoundBadge, true);
        // A grant has normally closed the window through applyStatus already.
        if (isNotificationGranted(permission.authorizationStatus())) {
            presenter.dismiss();
        }
    } else if (m_status == notificationStatus::kDenied) {
        // The desktop never asks twice after a refusal: the window stays for the watch.
        permission.openNotificationSettings();
        // Recorded while the window stays open, so the next launch does not ask again even if the
        // user never closes it.
        presenter.markShown();
    } else {
        presenter.dismiss();
    }
    if (!self) {
        co_return;
    }
    m_isWorking = false;
    refreshControls();
}

// Checks the permission once at once, then up to kMaxChecks times with kCheckSeconds between, so a
// change made in the desktop's settings is noticed without a click here. The token is passed by
// value, so it can still be read after the view is destroyed.
QCoro::Task<> NotificationOnboardingView::watch(base::CancellationToken cancel)
{
    QPointer<NotificationOnboardingView> self(this);
    NotificationPermission& permission = m_presenter.permission();
    base::Clock& clock = m_presenter.clock();
    co_await permission.refreshAuthorizationStatus(false);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    applyStatus(permission.authorizationStatus());
    for (int check = 0; check < kMaxChecks; ++check) {
        // Tested at the top of each round because the applyStatus() before it may have closed the
        // window or recorded the grant.
        if (!self || isNotificationGranted(m_status)) {
            co_return;
        }
        const bool waited = co_await clock.sleep(kCheckSeconds, cancel);
        // A null window() means the presenter has dismissed the window, which ends the checks even
        // if the view itself is not deleted yet.
        if (!waited || !self || !m_presenter.window()) {
            co_return;
        }
        co_await permission.refreshAuthorizationStatus(false);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        applyStatus(permission.authorizationStatus());
    }
}

// Derives the controls from m_isWorking and m_status alone, so it can be called at any time and
// repeated without effect.
void NotificationOnboardingView::refreshControls()
{
    if (m_isWorking) {
        // White on the accent fill, also while the button is disabled.
        m_primary->setText(QString());
        kit::showSpinnerIcon(
            *m_primary, kPrimarySpinnerSide, [] { return QColor(Qt::white); }, true);
    } else {
        kit::hideSpinnerIcon(*m_primary);
        m_primary->setText(primaryTitle());
    }
    m_primary->setEnabled(!m_isWorking);
    m_denialNote->setVisible(m_status == notificationStatus::kDenied);
}

void NotificationOnboardingView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.11F, 0.11F, 0.12F));
    QLinearGradient wash(0, 0, 0, height());
    QColor top = style::accent();
    // Both stops share the accent colour and differ in opacity, so the wash fades from 6% at the
    // top to nothing over the opaque base.
    top.setAlphaF(0.06F);
    QColor bottom = style::accent();
    bottom.setAlphaF(0);
    wash.setColorAt(0, top);
    wash.setColorAt(1, bottom);
    painter.fillRect(rect(), wash);
}

} // namespace quillmere::ui::onboarding
