#pragma once

#include "providers/common/CacheHitRate.h"
#include "widgets/contract/WidgetTokenTable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::ui::popover {

// One period's input, output, third-column tokens and cost: the record the widget payload
// carries too.
using TokenPeriod = widgets::WidgetTokenPeriod;

// The figures of a token card: input, output, a third column (cache tokens for the tools that
// count prompt-cache reads) and cost per period, the tokens per model and the cache hit rates.
// A plain value.
struct TokenDetail {
    TokenPeriod today;
    TokenPeriod month;
    std::optional<TokenPeriod> last7;     // its row is left out when absent
    std::optional<TokenPeriod> last30;    // likewise
    std::optional<QString> model;         // drawn only without breakdown rows
    QMap<QString, qint64> modelBreakdown; // raw model name -> tokens
    std::optional<QString> footnote;      // a small note under the table
    std::optional<providers::CacheHitRate::Summary> cacheHits;
    QString thirdColumnTitle = QStringLiteral("Cache");
    bool showsCost = true;

    bool operator==(const TokenDetail&) const = default;
};

// A digest of what a token card shows, so a host can tell whether a rebuilt card shows other
// figures (which fade in) or only a different look (which does not).
struct TokenContentSignature {
    QStringList rows;      // breakdown models, the footnote, the cache-rate models
    QList<qint64> counts;  // their token counts, then each rate in thousandths
    QList<double> numbers; // the sixteen table figures

    bool operator==(const TokenContentSignature&) const = default;
};

} // namespace quillmere::ui::popover
