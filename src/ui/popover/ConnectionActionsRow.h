#pragma once

#include "ui/popover/ConnectionDoctorOutcome.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quillmere::ui::popover {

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

    void setState(bool isRunning, std::optional<ConnectionDoctorOutcome> outcome);

private:
    static void start(const Action& action);

    Action m_reconnect;
    Action m_disconnect;
    Action m_signIn;
    QPushButton* m_reconnectButton = nullptr;
    QWidget* m_outcomeLine = nullptr;
    QLabel* m_outcomeLabel = nullptr;
    QPushButton* m_signInButton = nullptr;
};

} // namespace quillmere::ui::popover
