#pragma once

#include "base/Instant.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "sync/OtherMacAccounts.h"
#include "widgets/contract/WidgetDashboard.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::app {

// One Claude account seen on another computer, as a member of the Claude pool: its limits
// rebuilt from its published rows, stale unless connected and measured less than 900 s ago.
// `dashboard` and `sparkline` come from that computer's mirror, when one was read. Tokens and
// sessions are left to the caller. Pure.
providers::claude::ClaudePoolAccount
makeRemotePoolAccount(const sync::OtherMacAccounts::Account& account, const QString& name,
                      const std::optional<widgets::WidgetDashboard>& dashboard,
                      const std::optional<QList<widgets::SparklinePoint>>& sparkline,
                      const std::optional<QMap<QString, double>>& days, base::Instant now);

} // namespace quillmere::app
