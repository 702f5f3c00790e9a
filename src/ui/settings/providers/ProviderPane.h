#pragma once

#include "core/ToolID.h"
#include "ui/kit/AnimatedChange.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
class ProviderUsageViewModel;
}

namespace quillmere::ui::settings {

class SettingsLabel;
class PlanBadge;
class SettingsSwitch;
class StatusDot;
class SettingsView;

// The header row of a provider pane: the tool's name, its plan badge, its connection status and
// its on/off switch. Recomputes badge and status whenever a property they read changes. Main
// thread; the model and preferences outlive the row.
class ProviderHeaderRow : public QWidget {
    Q_OBJECT

public:
    ProviderHeaderRow(core::ToolID tool, app::AppViewModel& model, base::Preferences& preferences,
                      QWidget* parent = nullptr);

    // What the row shows now; empty when there is no badge or status.
    QString badgeText() const;
    QString statusText() const;
    QColor statusDotColor() const;
    SettingsSwitch* toolSwitch() const { return m_switch; }
    // How the pane's rows come and go when the user turns the switch: ease-in-out, 0.22 s.
    static kit::ChangeAnimation switchAnimation();

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void followExtraAccounts();

    const core::ToolID m_tool;
    app::AppViewModel& m_model;
    base::Preferences& m_preferences;
    PlanBadge* m_badge = nullptr;
    QWidget* m_status = nullptr;
    StatusDot* m_dot = nullptr;
    SettingsLabel* m_statusText = nullptr;
    SettingsSwitch* m_switch = nullptr;
    QObject* m_extraRelays = nullptr;
};

// One tool's provider pane: a hint while the tool is off, then one card with the header row
// and, while the tool is on, its settings rows. Follows the enabled set while shown; keeps no
// state of its own. Main thread; the view outlives the pane.
class ProviderPaneView : public QWidget {
    Q_OBJECT

public:
    ProviderPaneView(SettingsView& view, core::ToolID tool, QWidget* parent = nullptr);

    core::ToolID tool() const { return m_tool; }
    ProviderHeaderRow& header() const { return *m_header; }
    // The hint shown while the tool is off; hidden while it is on.
    QWidget* hint() const { return m_hint; }
    // The settings rows below the header; null while the tool is off or has none.
    QWidget* rows() const { return m_rows; }
    // Whether the hint or the rows are still on their way in or out.
    bool isFolding() const;

    // "Turn on Kimi to connect it and see its settings."
    static QString offHint(core::ToolID tool);

private:
    void rebuildRows();
    // Shows or hides `part` (and with `discard`, deletes it after), growing or shrinking it with
    // `motion`, at once without.
    void fold(QWidget& part, bool shown, const std::optional<kit::ChangeAnimation>& motion,
              bool discard);

    SettingsView& m_view;
    const core::ToolID m_tool;
    QWidget* m_hint = nullptr;
    ProviderHeaderRow* m_header = nullptr;
    QVBoxLayout* m_cardBody = nullptr;
    QPointer<QWidget> m_below; // the rule and the rows, while the tool is on
    QPointer<QWidget> m_rule;
    QPointer<QWidget> m_rows;
};

// The settings rows of `tool`: its own section for a rich tool, else the provider settings
// content of its view model; null when the tool has neither.
QWidget* providerSections(SettingsView& view, core::ToolID tool);
// Whether a snapshot tool has a column state and at least two meters to choose from.
bool offersMeterColumns(SettingsView& view, core::ProviderUsageViewModel& viewModel);
// That tool's menu-bar column choice, for the content to hold; only where offersMeterColumns().
QWidget* genericProviderSection(SettingsView& view, core::ProviderUsageViewModel& viewModel);

} // namespace quillmere::ui::settings
