#pragma once

#include "agents/AgentSetup.h"
#include "ui/kit/Spring.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QPointF;
class QRectF;

namespace quillmere::system {
class SymbolButton;
class SymbolView;
} // namespace quillmere::system

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class DesktopServices;
}
namespace quillmere::ui::kit {
class CodeText;
}

namespace quillmere::ui::settings {

class SettingsLabel;
class SettingsView;

// The agent's mark: its picture drawn as a template, or "{ }" in bold monospace for Other and
// whenever the picture cannot be loaded.
struct AgentMark {
    agents::AgentSetup::Agent agent = agents::AgentSetup::Agent::other;
    double size = 20.0;

    // Whether the agent's picture loads; false draws the "{ }" text.
    bool hasImage() const;
    void paint(QPainter& painter, const QPointF& centre, const QColor& color) const;
};

// The main button's look: the label in white on a rounded rectangle of `color`, dimmer while
// pressed and dimmer still while disabled.
struct AgentButtonStyle {
    QColor color;

    static constexpr int kMinimumHeight = 40;
    static constexpr double kCornerRadius = 11.0;

    double fillOpacity(bool isPressed, bool isEnabled) const;
    void paint(QPainter& painter, const QRectF& frame, bool isPressed, bool isEnabled) const;
};

// One selectable agent: a 46-point circle with its mark, a ring while selected.
class AgentCircle : public QAbstractButton {
    Q_OBJECT

public:
    AgentCircle(agents::AgentSetup::Agent agent, QWidget* parent = nullptr);

    agents::AgentSetup::Agent agent() const { return m_agent; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // How far the circle looks selected: 0 plain and a little smaller, 1 filled with the
    // agent's colour inside its ring; in between (or just past either end) while it springs.
    double selection() const { return m_selection; }
    void setSelection(double selection);
    double scale() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const agents::AgentSetup::Agent m_agent;
    bool m_selected = false;
    double m_selection = 0.0;
};

// The fixed example exchange in the agent's colour: a question and the agent's answer. Never
// real data.
class AgentChatPreview : public QWidget {
    Q_OBJECT

public:
    explicit AgentChatPreview(agents::AgentSetup::Agent agent, QWidget* parent = nullptr);

    void setAgent(agents::AgentSetup::Agent agent);
    // The colour it is drawn in: the agent's, or on the way to it from the one before.
    void setAccent(const QColor& accent);
    QSize sizeHint() const override;

    static QString accessibleText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    agents::AgentSetup::Agent m_agent;
    QColor m_accent;
};

// The agents pane: registers our tool server with one coding agent through its own program,
// Cursor's link, or configuration text to copy. The chosen agent is stored; everything else
// lives while the pane is shown. Main thread; the preferences and desktop outlive the pane.
class AgentSetupPane : public QWidget {
    Q_OBJECT

public:
    using Agent = agents::AgentSetup::Agent;
    using InstallResult = agents::AgentSetup::InstallResult;

    // The outcome of the last action and the agent it belongs to.
    struct Status {
        Agent agent = Agent::claudeCode;
        QString text;
        bool ok = false;

        bool operator==(const Status&) const = default;
    };

    // Where an install looks for the agent's program; tests pass their own.
    using EnvironmentSource = std::function<agents::AgentSetup::Environment()>;

    static constexpr char kFallbackExecutable[] = "/usr/bin/quillmere";
    // Every change of the chosen agent springs the circles and the agent's colour to it.
    static constexpr kit::Spring kSelectionSpring{0.3, 0.8};

    AgentSetupPane(base::Preferences& preferences, system::DesktopServices& desktop,
                   QWidget* parent = nullptr);

    static QWidget* make(SettingsView& view);

    void setEnvironmentSource(EnvironmentSource source);

    Agent selectedAgent() const;
    bool isInstalling() const { return m_installing; }
    std::optional<Status> status() const { return m_status; }
    // The colour the preview and the main button are drawn in now.
    QColor shownAccent() const { return m_shownAccent; }
    bool showsCommand() const { return m_showCommand; }
    bool hasCopied() const { return m_copied; }

    void select(Agent agent);
    void runPrimaryAction();
    void applyResult(const InstallResult& result, Agent agent);
    void copyCommand();
    void toggleCommand();

    // The running program, read afresh each time; the fallback when the system cannot tell.
    static QString executablePath();

    static QColor agentAccentColor(Agent agent);
    static QString primaryTitle(Agent agent);
    static QString commandCaption(Agent agent);
    static QString successSentence(Agent agent);

Q_SIGNALS:
    // Any of the pane's state changed; the views have been brought up to date.
    void stateChanged();

private:
    void refresh();
    // Brings the circles and the agent's colour to `agent`: at once the first time, along the
    // selection spring after that.
    void showAgent(Agent agent);
    void stepSelection(double share);
    void startInstall(Agent agent);

    base::Preferences& m_preferences;
    system::DesktopServices& m_desktop;
    EnvironmentSource m_environment;

    bool m_installing = false;
    std::optional<Status> m_status;
    bool m_showCommand = false;
    bool m_copied = false;
    std::optional<Agent> m_shownAgent; // the agent the circles and colours were last brought to
    QList<double> m_selectionFrom;     // each circle's selection when the spring started
    QColor m_accentFrom; // the colour the spring started from; invalid before the first agent
    QColor m_accentTo;
    QColor m_shownAccent;

    kit::SpringAnimation* m_selectionMotion = nullptr; // children from here on
    AgentChatPreview* m_preview = nullptr;
    QList<AgentCircle*> m_circles;
    QAbstractButton* m_mainButton = nullptr;
    QWidget* m_statusRow = nullptr;
    system::SymbolView* m_statusSymbol = nullptr;
    SettingsLabel* m_statusText = nullptr;
    QAbstractButton* m_toggle = nullptr;
    QWidget* m_commandArea = nullptr;
    SettingsLabel* m_caption = nullptr;
    kit::CodeText* m_command = nullptr;
    system::SymbolButton* m_copyButton = nullptr;
};

} // namespace quillmere::ui::settings
