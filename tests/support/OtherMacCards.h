#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"

#include <QString>

#include <optional>

namespace quillmere::testing {

// A usage card another computer published, for the limit row `id`: "session", "weekly",
// "sonnet", "opus" and "fable" under the titles that name those windows, any other id under
// itself as the title (its row then has no window of its own).
inline widgets::WidgetUsageCard otherMacUsageCard(const char* id, double used,
                                                  std::optional<base::Instant> resetAt = {})
{
    const QString row = QString::fromLatin1(id);
    widgets::WidgetUsageCard card;
    card.title = row == u"session"  ? QStringLiteral("5-Hour Session")
                 : row == u"weekly" ? QStringLiteral("Weekly Limit")
                 : row == u"sonnet" ? QStringLiteral("Weekly Sonnet")
                 : row == u"opus"   ? QStringLiteral("Weekly Opus")
                 : row == u"fable"  ? QStringLiteral("Weekly Fable")
                                    : row;
    card.usedPercent = used;
    card.resetAt = resetAt;
    return card;
}

} // namespace quillmere::testing
