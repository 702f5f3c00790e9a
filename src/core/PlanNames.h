#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::core {

// Display names of plan identifiers and the plan read from the Claude profile reply. Pure;
// callable from any thread.

// "max_20x" → "Ultra", "claude_max_plus" → "Claude Max Plus"; "" → "Unknown".
QString claudePlanDisplayName(const QString& plan);
// "pro-lite" → "Pro $100", "business_Tier" → "Business Tier"; "" → "Unknown".
QString codexPlanDisplayName(const QString& plan);
// The plan name for a tool or account key ("claude:work" counts as "claude"); nullopt for an
// empty or "unknown" plan. Other tools' plans are shown as given.
std::optional<QString> planDisplayName(const QString& tool, const QString& plan);
// A plan name as a badge: nullopt when it is absent or empty.
std::optional<QString> planBadgeText(const std::optional<QString>& name);

// The plan identifier (or the service's own short plan name) in a profile reply body.
std::optional<QString> claudeOrganizationPlanLabel(QByteArrayView body);
// The organisation's rate-limit tier, lower-cased; nullopt when missing, empty or too long.
std::optional<QString> claudeRateLimitTier(QByteArrayView body);

// "QM.claude.menuBarDecimals"; false when missing or not a Boolean.
bool claudeMenuBarDecimalsEnabled(const base::Preferences& preferences);

} // namespace quillmere::core
