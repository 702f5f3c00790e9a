#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/MeterPace.h"
#include "core/OverviewLimits.h"
#include "core/ProviderMeter.h"
#include "core/ToolID.h"
#include "core/UsagePace.h"
#include "providers/claude/pool/UsagePoolSummary.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::accounts {
class AccountPreferences;
}
namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::core {
class ToolProvider;
}

namespace quillmere::ui::menubar {

// One limit row of an overview card.
using OverviewWindowRow = core::OverviewWindowRow;

// A single label and value shown instead of rows.
using OverviewValueRow = core::OverviewValueRow;

// One card of the home overview: a tool's own account or one of its extra accounts.
struct OverviewAccountCard {
    QString id; // the tool's raw value, or the extra account's id
    core::ToolID toolID = core::ToolID::Claude;
    std::optional<QString> account; // set on extra accounts
    QString title;
    std::optional<QString> iconName; // "provider-<tool>" on a tool's own card
    bool isConnected = false;
    core::MenuBarDangerLevel danger = core::MenuBarDangerLevel::Idle;
    QList<OverviewWindowRow> windows;
    std::optional<OverviewValueRow> value;
    std::optional<QString> resetText;
    std::optional<core::UsagePace> forecast;

    bool operator==(const OverviewAccountCard&) const = default;
};

// How the home overview reads the application model. Pure functions of their arguments and
// `now`; main thread (they read view models).
namespace overview {

// The cards of every menu-bar tool in the model's order: the tool's own account, then its
// extra accounts. Tools outside the menu bar get none.
QList<OverviewAccountCard> accountCards(const app::AppViewModel& model,
                                        const accounts::AccountPreferences& accountPreferences,
                                        base::Instant now);

// The usage pool's subscriptions in the model's order; once the user chose the members, only
// those.
QList<providers::claude::UsagePoolAccountInput>
poolInputs(const app::AppViewModel& model, const accounts::AccountPreferences& accountPreferences,
           base::Instant now);

// The row and the value line a snapshot tool's menu-bar meter gives (at most one of them).
QList<OverviewWindowRow> meterRows(const std::optional<core::ProviderMeter>& meter,
                                   base::Instant now, const core::WorkSecondsCounter& workSeconds);
std::optional<OverviewValueRow> meterValueRow(const std::optional<core::ProviderMeter>& meter);

// The one "Usage" row of any other tool.
OverviewWindowRow usageRow(const core::ToolProvider& provider);

// Green below 50 %, yellow below 75 %, orange below 90 %, else red.
QColor ladderColor(double percent);
// The row's level colour, else the ladder.
QColor rowColor(const OverviewWindowRow& row);
// Normal green, caution orange, alert red, idle gray.
QColor levelColor(core::MenuBarDangerLevel level);

} // namespace overview
} // namespace quillmere::ui::menubar
