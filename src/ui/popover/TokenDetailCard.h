#pragma once

#include "ui/kit/CardPanel.h"
#include "ui/popover/TokenDetail.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quillmere::ui::popover {

// The "Token Usage" card: a table of the periods' tokens and cost, each model's share of the
// tokens as a badge with its prompt-cache hit rate, and a warning when a model's cache rate is
// low against the usual one. Holds no state; its host rebuilds it. Main thread.
class TokenDetailCard : public kit::CardPanel {
    Q_OBJECT

public:
    // One model's badge: its share of the tokens and its cache hit rate in whole percent.
    struct Badge {
        QString model; // raw identifier
        std::optional<QString> share;
        std::optional<int> cache;
        bool low = false;

        bool operator==(const Badge&) const = default;
    };

    // `headerAccessory`, when given, sits at the end of the title line and becomes a child.
    TokenDetailCard(TokenDetail detail, QWidget* headerAccessory, QWidget* parent = nullptr);

    // The models of the breakdown with a name, most tokens first, as (identifier, tokens).
    static QList<std::pair<QString, qint64>> breakdownRows(const QMap<QString, qint64>& breakdown);
    // Models at 1 % or more, then the other models with a cache rate ("<1%" beside rows).
    static QList<Badge> badges(const TokenDetail& detail);
    // The names of the models below 1 %, in breakdown order.
    static QStringList underOnePercent(const QMap<QString, qint64>& breakdown);
    // "cache hits today", "cache hits 7 days".
    static QString cacheLabel(const insights::CacheHitRate::Summary& summary);
    // What the cache figures mean, with the usual rate when known.
    static QString cacheHelp(const insights::CacheHitRate::Summary& summary);

private:
    void addTable(const TokenDetail& detail);
    void addShares(const TokenDetail& detail);
};

} // namespace quillmere::ui::popover
