#pragma once

#include "insights/CacheHitRate.h"
#include "widgets/contract/WidgetTokenTable.h"

#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::ui::popover {

// The figures of a token card: input, output, a third column (cache tokens for the tools that
// count prompt-cache reads) and cost per period, the tokens per model and the cache hit rates.
// A plain value.
struct TokenDetail {
    widgets::WidgetTokenPeriod today;
    widgets::WidgetTokenPeriod month;
    std::optional<widgets::WidgetTokenPeriod> last7;  // its row is left out when absent
    std::optional<widgets::WidgetTokenPeriod> last30; // likewise
    std::optional<QString> model;                     // drawn only without breakdown rows
    QMap<QString, qint64> modelBreakdown;             // raw model name -> tokens
    std::optional<insights::CacheHitRate::Summary> cacheHits;
    QString thirdColumnTitle = QStringLiteral("Cache");
    bool showsCost = true;

    bool operator==(const TokenDetail&) const = default;
};

} // namespace quillmere::ui::popover
