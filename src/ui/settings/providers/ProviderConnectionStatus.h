#pragma once

#include "core/ToolID.h"

#include <QString>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

// The dot and short text the header row of a provider pane shows after the plan badge.
struct ProviderConnectionStatus {
    enum class Dot { green, orange, red, secondary };

    Dot dot = Dot::secondary;
    QString text;

    bool operator==(const ProviderConnectionStatus&) const = default;
};

// The status of `tool` as its view model stands now; none when there is nothing to say
// (a healthy tool while `showConnected` is off, or a tool without a view model). Main thread.
std::optional<ProviderConnectionStatus>
providerConnectionStatus(const app::AppViewModel& model, core::ToolID tool, bool showConnected);

// The plan badge of `tool`; none when no plan is known.
std::optional<QString> providerPlanBadge(const app::AppViewModel& model, core::ToolID tool);
// The badge's hover help; empty for every tool but TypeSafe.
QString providerPlanBadgeHelp(core::ToolID tool);

// The orange status of a tool whose last fetch found no network: the first sentence of the
// offline text the popover shows, short enough for the header row.
inline const QString kOfflineStatus = QStringLiteral("No internet connection");

// The orange status of a tool whose own files or credentials are not on this computer.
inline const QString kToolNotFoundStatus = QStringLiteral("Not found on this computer");

} // namespace quillmere::ui::settings
