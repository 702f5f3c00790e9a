#pragma once

#include "core/ConnectionDoctorOutcome.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace quillmere::system {
class SymbolView;
}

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
    system::SymbolView* m_symbol = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_signInButton = nullptr;
};

// The settings window's connection actions for one provider: "Reconnect" (runs the doctor),
// "Disconnect", and the last outcome with "Sign in again" when only a new login helps. A view
// of its inputs: the view model keeps the running flag and the outcome and calls setState().
// Each button starts its action and never waits for it. When the doctor starts or ends, the
// outcome line fades out or in over 0.2 s. Main thread.
class ConnectionActionsRow : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;
    static constexpr int kFadeMilliseconds = 200;

    // `signIn` empty: the provider offers no sign-in from here.
    ConnectionActionsRow(Action reconnect, Action disconnect, Action signIn,
                         QWidget* parent = nullptr);

    void setState(bool isRunning, std::optional<core::ConnectionDoctorOutcome> outcome);
    // The outcome line's fade under way (stopped at rest), and how opaque the line is now.
    QPropertyAnimation& outcomeFade() const { return *m_outcomeFade; }
    double outcomeOpacity() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    static void start(const Action& action);
    void applyState();
    QColor accentColor() const;

    Action m_reconnect;
    Action m_disconnect;
    bool m_isRunning = false;
    std::optional<core::ConnectionDoctorOutcome> m_outcome;
    QPushButton* m_reconnectButton = nullptr;
    DoctorOutcomeLine* m_outcomeLine = nullptr;
    QGraphicsOpacityEffect* m_outcomeOpacity = nullptr; // owned by the outcome line
    QPropertyAnimation* m_outcomeFade = nullptr;        // child
};

} // namespace quillmere::ui::popover
