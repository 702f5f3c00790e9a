#pragma once

#include "core/ToolID.h"

#include <QColor>
#include <QString>

#include <optional>

namespace quillmere::ui::settings {

// One pane of the settings window: what its header says, the destination search items use for
// it, and its icon. Two tool panes are equal when their tools are.
struct SettingsPane {
    enum class Kind {
        General,
        Pacing,
        ProvidersOrder,
        Provider,
        MultiAccount,
        UsagePool,
        Community,
        Account,
        Network,
        Agents,
        Updates,
        About,
        Notifications,
        Debug,
    };

    Kind kind = Kind::General;
    std::optional<core::ToolID> tool; // set exactly for Kind::Provider

    static SettingsPane of(Kind kind) { return {kind, std::nullopt}; }
    static SettingsPane provider(core::ToolID tool) { return {Kind::Provider, tool}; }

    bool operator==(const SettingsPane&) const = default;

    // The header title; a tool's display name for its pane.
    QString title() const;
    // The search destination; none for Updates.
    std::optional<QString> destination() const;
    // The header symbol and its accent; a tool pane shows the tool's own icon instead.
    QString symbol() const;
    QColor accent() const;

    // The pane a search item's destination opens: an exact destination, or "provider:" and a
    // tool's raw value. None for anything else; no destination at all opens Updates.
    static std::optional<SettingsPane> fromDestination(const std::optional<QString>& destination);
};

} // namespace quillmere::ui::settings
