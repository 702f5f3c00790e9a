#pragma once

#include "core/ConnectionDoctorOutcome.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quillmere::ui::popover {

// The doctor's last outcome as one line: its message in its colour, wrapping rather than cut,
// and "Sign in again" when only a new login helps and a sign-in action was given. Hidden while
// there is nothing to report or the doctor runs. Shown by ConnectionActionsRow and by the
// reconnect card of the Claude view, where the doctor is started. Main thread.
class DoctorOutcomeLine : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    // `signIn` empty: no sign-in is offered from here.
    explicit DoctorOutcomeLine(Action signIn, QWidget* parent = nullptr);

    void setState(bool isRunning, std::optional<core::ConnectionDoctorOutcome> outcome);

private:
    Action m_signIn;
    QLabel* m_label = nullptr;
    QPushButton* m_signInButton = nullptr;
};

// The settings window's connection actions for one provider: "Reconnect" (runs the doctor),
// "Disconnect", and the last outcome with "Sign in again" when only a new login helps. A view
// of its inputs: the view model keeps the running flag and the outcome and calls setState().
// Each button starts its action and never waits for it. Main thread.
class ConnectionActionsRow : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    // `signIn` empty: the provider offers no sign-in from here.
    ConnectionActionsRow(Action reconnect, Action disconnect, Action signIn,
                         QWidget* parent = nullptr);

    void setState(bool isRunning, std::optional<core::ConnectionDoctorOutcome> outcome);

private:
    static void start(const Action& action);

    Action m_reconnect;
    Action m_disconnect;
    QPushButton* m_reconnectButton = nullptr;
    DoctorOutcomeLine* m_outcomeLine = nullptr;
};

} // namespace quillmere::ui::popover
