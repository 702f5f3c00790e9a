#include "ui/popover/ConnectionActionsRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

DoctorOutcomeLine::DoctorOutcomeLine(Action signIn, QWidget* parent)
    : QWidget(parent)
    , m_signIn(std::move(signIn))
{
    setObjectName(QStringLiteral("outcome"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("message"));
    m_label->setWordWrap(true);
    line->addWidget(m_label, 1);
    m_signInButton = new QPushButton(QStringLiteral("Sign in again"), this);
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        if (m_signIn) {
            m_signIn(); // the task runs on; its effect reaches the view through the model
        }
    });
    line->addWidget(m_signInButton);
    setState(false, std::nullopt);
}

void DoctorOutcomeLine::setState(bool isRunning,
                                 std::optional<core::ConnectionDoctorOutcome> outcome)
{
    const bool shown = outcome && !isRunning;
    setVisible(shown);
    if (!shown) {
        return;
    }
    m_label->setText(message(*outcome));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color(*outcome));
    m_label->setPalette(palette);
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
    m_reconnectButton->setToolTip(
        QStringLiteral("Diagnose and repair the connection. Tries every recovery path "
                       "automatically. If nothing is wrong, it does nothing, so it's always safe "
                       "to click."));
    connect(m_reconnectButton, &QPushButton::clicked, this, [this] { start(m_reconnect); });
    buttons->addWidget(m_reconnectButton);
    buttons->addStretch(1);
    auto* disconnectButton = new QPushButton(QStringLiteral("Disconnect"), this);
    disconnectButton->setObjectName(QStringLiteral("disconnect"));
    disconnectButton->setToolTip(QStringLiteral(
        "Sign out and clear the stored login on this computer. You'll need to reconnect."));
    disconnectButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgb(255,59,48); border-radius: 7px; "
        "padding: 6px 14px; }"));
    connect(disconnectButton, &QPushButton::clicked, this, [this] { start(m_disconnect); });
    buttons->addWidget(disconnectButton);
    column->addLayout(buttons);

    m_outcomeLine = new DoctorOutcomeLine(std::move(signIn), this);
    column->addWidget(m_outcomeLine);
    setState(false, std::nullopt);
}

void ConnectionActionsRow::start(const Action& action)
{
    if (action) {
        action(); // the task runs on; the row learns the result through setState()
    }
}

void ConnectionActionsRow::setState(bool isRunning,
                                    std::optional<core::ConnectionDoctorOutcome> outcome)
{
    m_reconnectButton->setEnabled(!isRunning);
    m_reconnectButton->setText(isRunning ? QStringLiteral("Checking\u2026")
                                         : QStringLiteral("Reconnect"));
    m_outcomeLine->setState(isRunning, outcome);
}

} // namespace quillmere::ui::popover
