#pragma once

#include "core/ToolID.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetection.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quillmere::ui::onboarding {

// What one review card of the tools page shows.
struct ToolCardState {
    core::ToolID tool = core::ToolID::Claude;
    ToolSetupStatus status = ToolSetupStatus::NotSetUp;
    std::optional<QString> liveText;
    std::optional<QString> liveNote; // what the figure of liveText leaves out
    bool justConnected = false;
    bool isConnecting = false;
    bool connectFailed = false;
    // No network reaches the tool now (at a first start offline, say).
    bool offline = false;
};

// The card of one picked tool on the tools page's review: whether the tool is tracked and the
// one action that finishes its set-up (turn it on, sign in, or open its settings pane). Main
// thread.
class ToolDetailCard : public OnboardingSurface {
    Q_OBJECT

public:
    enum class Action { None, TurnOn, Connect, OpenSettings };

    explicit ToolDetailCard(const ToolCardState& state, QWidget* parent = nullptr);

    static QString statusLine(const ToolCardState& state);
    // Whether the status line says that no network reaches the tool (drawn in orange).
    static bool isOfflineLine(const ToolCardState& state);
    static QString hint(const ToolCardState& state);
    static Action action(const ToolCardState& state);
    // "Sign in with Claude", "Turn On", "Open in Settings"; empty without an action.
    static QString actionTitle(const ToolCardState& state);
    // The fixed text of what a tool needs before it can be tracked.
    static QString toolSetupHint(core::ToolID tool);

    const ToolCardState& state() const { return m_state; }
    QPushButton* actionButton() const { return m_button; }
    QLabel* statusLabel() const { return m_statusLabel; }

Q_SIGNALS:
    void connectRequested(core::ToolID tool);
    void turnOnRequested(core::ToolID tool);
    void openSettingsRequested(core::ToolID tool);

private:
    const ToolCardState m_state;
    QPushButton* m_button = nullptr;
    QLabel* m_statusLabel = nullptr;
};

} // namespace quillmere::ui::onboarding
