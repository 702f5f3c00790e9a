/*
 * Shows the connection buttons of a provider and, beneath them, how the last doctor run ended.
 * Clicks only start the given actions; results come back through setState(), which stores the flag
 * and the outcome, restyles the Reconnect button and decides whether the outcome line changes at
 * once or fades. The line is a widget of its own that shows or hides itself from the same two
 * values. While it fades out it is deliberately left behind the stored state, and the end of the
 * animation brings it level again.
 */
#include "ui/popover/ConnectionActionsRow.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::popover {
namespace {

constexpr int kButtonSymbol = 13;

// The row's buttons: 13-point medium text, padded 14 by 6 on a rounded rectangle.
QFont buttonFont()
{
    QFont font = kit::captionFont(QFont::Medium);
    font.setPointSizeF(13.0);
    return font;
}

// Colours are written as HexArgb because the plain name() form drops alpha, and the faint fill of
// Reconnect would turn solid.
QString buttonStyle(const QColor& text, const QColor& fill)
{
    return QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                          "border-radius: 7px; padding: 6px 14px; }")
        .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb));
}

} // namespace

// Builds every part once; setState() later only changes texts, colours and visibility. The closing
// call with no outcome hides the line, so it takes no room until there is something to report.
DoctorOutcomeLine::DoctorOutcomeLine(Action signIn, QWidget* parent)
    : QWidget(parent)
    , m_signIn(std::move(signIn))
{
    setObjectName(QStringLiteral("outcome"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* label = new QHBoxLayout();
    label->setSpacing(4);
    m_symbol = new system::SymbolView(QStringLiteral("checkmark.circle.fill"), 11,
                                      system::SymbolTint::Primary, this);
    m_symbol->setObjectName(QStringLiteral("symbol"));
    label->addWidget(m_symbol, 0, Qt::AlignTop);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("message"));
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPointSizeF(11.0);
    m_label->setFont(font);
    label->addWidget(m_label, 1);
    line->addLayout(label, 1);
    m_signInButton = new QPushButton(QStringLiteral("Sign in again"), this);
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    m_signInButton->setFont(kit::captionFont()); // a small control
    m_signInButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        if (m_signIn) {
            m_signIn(); // the task runs on; its effect reaches the view through the model
        }
    });
    line->addWidget(m_signInButton, 0, Qt::AlignTop);
    setState(false, std::nullopt);
}

// The doctor running hides the line even when an outcome is passed. In that case the function
// returns before `*outcome` is read, which also covers an empty outcome.
void DoctorOutcomeLine::setState(bool isRunning,
                                 std::optional<core::ConnectionDoctorOutcome> outcome)
{
    const bool shown = outcome && !isRunning;
    setVisible(shown);
    if (!shown) {
        return;
    }
    m_label->setText(message(*outcome));
    // The colour goes through a copy of the label's own palette, so its other roles stay as they
    // were.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color(*outcome));
    m_label->setPalette(palette);
    m_symbol->setSymbol(symbolName(*outcome));
    m_symbol->setColor(color(*outcome));
    // Both conditions matter: NeedsLogin without a sign-in action shows the message alone, as the
    // button would have nothing to run.
    m_signInButton->setVisible(*outcome == core::ConnectionDoctorOutcome::NeedsLogin &&
                               static_cast<bool>(m_signIn));
}

ConnectionActionsRow::ConnectionActionsRow(Action reconnect, Action disconnect, Action signIn,
                                           QWidget* parent)
    : QWidget(parent)
    , m_reconnect(std::move(reconnect))
    , m_disconnect(std::move(disconnect))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    m_reconnectButton = new QPushButton(this);
    m_reconnectButton->setObjectName(QStringLiteral("reconnect"));
    m_reconnectButton->setFont(buttonFont());
    m_reconnectButton->setIconSize(QSize(kButtonSymbol, kButtonSymbol));
    m_reconnectButton->setToolTip(
        QStringLiteral("Diagnose and repair the connection. Tries every recovery path "
                       "automatically. If nothing is wrong, it does nothing, so it's always safe "
                       "to click."));
    // The lambda reads m_reconnect through `this` at click time; both are gone together, since
    // `this` is also the connection's context.
    connect(m_reconnectButton, &QPushButton::clicked, this, [this] { start(m_reconnect); });
    buttons->addWidget(m_reconnectButton);
    buttons->addStretch(1);
    auto* disconnectButton = new QPushButton(QStringLiteral("Disconnect"), this);
    disconnectButton->setObjectName(QStringLiteral("disconnect"));
    disconnectButton->setFont(buttonFont());
    disconnectButton->setToolTip(QStringLiteral(
        "Sign out and clear the stored login on this computer. You'll need to reconnect."));
    // Fixed colours, so unlike Reconnect this button needs no new sheet when the palette changes.
    disconnectButton->setStyleSheet(buttonStyle(Qt::white, QColor(255, 59, 48)));
    connect(disconnectButton, &QPushButton::clicked, this, [this] { start(m_disconnect); });
    buttons->addWidget(disconnectButton);
    column->addLayout(buttons);

    m_outcomeLine = new DoctorOutcomeLine(std::move(signIn), this);
    // A child widget has no opacity of its own to animate (windowOpacity works on windows only),
    // hence the effect.
    m_outcomeOpacity = new QGraphicsOpacityEffect(m_outcomeLine);
    m_outcomeOpacity->setOpacity(1.0);
    m_outcomeLine->setGraphicsEffect(m_outcomeOpacity);
    m_outcomeFade = new QPropertyAnimation(m_outcomeOpacity, "opacity", this);
    m_outcomeFade->setDuration(kFadeMilliseconds);
    m_outcomeFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_outcomeFade, &QAbstractAnimation::finished, this, [this] {
        m_outcomeLine->setState(m_isRunning, m_outcome); // a line faded out leaves
    });
    column->addWidget(m_outcomeLine);
    // Gives the Reconnect button its text, sheet and icon, none of which were set above.
    applyState();
}

double ConnectionActionsRow::outcomeOpacity() const
{
    return m_outcomeOpacity->opacity();
}

void ConnectionActionsRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The Reconnect button's sheet and symbol are drawn in the accent of the look.
    if (event->type() == QEvent::PaletteChange) {
        applyState();
    }
}

QColor ConnectionActionsRow::accentColor() const
{
    return palette().color(QPalette::Highlight);
}

// Calling an empty std::function throws, so a row built without one of the actions ignores that
// click.
void ConnectionActionsRow::start(const Action& action)
{
    if (action) {
        action(); // the task runs on; the row learns the result through setState()
    }
}

void ConnectionActionsRow::setState(bool isRunning,
                                    std::optional<core::ConnectionDoctorOutcome> outcome)
{
    const bool runningChanged = isRunning != m_isRunning;
    // Must be taken before the members are overwritten below; it tells whether the line was meant
    // to be visible until now.
    const bool wasShown = m_outcome && !m_isRunning;
    m_isRunning = isRunning;
    m_outcome = outcome;
    applyState();
    const bool shown = outcome && !isRunning;
    // Stopping early does not emit finished(), so an interrupted fade cannot apply its end state
    // over the new one, and the opacity stays where it was for the next start value.
    m_outcomeFade->stop();
    // Only the doctor starting or ending fades the outcome line; a new outcome shows at once.
    if (!runningChanged || shown == wasShown) {
        // Also reached when the doctor starts with no earlier outcome: the flag changed, but the
        // line is hidden before and after, so there is nothing to fade.
        m_outcomeOpacity->setOpacity(1.0);
        m_outcomeLine->setState(isRunning, outcome);
        return;
    }
    if (shown) {
        m_outcomeLine->setState(isRunning, outcome);
        // The new text is set first and made transparent, so that it fades in from nothing.
        m_outcomeOpacity->setOpacity(0.0);
    }
    // Fading out, the line keeps what it showed until the fade ends.
    m_outcomeFade->setStartValue(m_outcomeOpacity->opacity());
    // A run starting after Repaired goes from 1.0 to 0.0; if it starts when a fade-in has reached
    // 0.4, it goes from 0.4 to 0.0 without a jump.
    m_outcomeFade->setEndValue(shown ? 1.0 : 0.0);
    m_outcomeFade->start();
}

// Needs m_isRunning to be up to date, so setState() stores it first. It leaves the outcome line
// alone, which lets a palette change restyle the button without disturbing a fade.
void ConnectionActionsRow::applyState()
{
    const QColor accent = accentColor();
    QColor fill = accent;
    fill.setAlphaF(0.14F);
    m_reconnectButton->setStyleSheet(buttonStyle(accent, fill));
    m_reconnectButton->setEnabled(!m_isRunning);
    m_reconnectButton->setText(m_isRunning ? QStringLiteral("Checking\u2026")
                                           : QStringLiteral("Reconnect"));
    if (m_isRunning) {
        // The turning arc of the disabled button keeps its colour.
        kit::showSpinnerIcon(
            *m_reconnectButton, kButtonSymbol, [this] { return accentColor(); }, true);
        // The spinner holds the icon while the doctor runs; going on would put the stethoscope
        // over it.
        return;
    }
    kit::hideSpinnerIcon(*m_reconnectButton);
    // Drawn for the present accent and pixel ratio, so it has to be made again when the accent
    // changes.
    m_reconnectButton->setIcon(QIcon(system::symbolPixmap(
        QStringLiteral("stethoscope"), kButtonSymbol, accent, devicePixelRatioF())));
}

} // namespace quillmere::ui::popover
