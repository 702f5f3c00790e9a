#pragma once

#include "ui/kit/CardPanel.h"
#include "ui/popover/TokenDetail.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QGridLayout;

namespace quillmere::ui::popover {

// The "Token Usage" card: a table of the periods' tokens and cost, each model's share of the
// tokens as a capsule badge with its prompt-cache hit rate, and a warning when a model's cache
// rate is low against the usual one. Holds no data of its own; its host rebuilds it and keeps
// the signature of the card it showed last. Main thread.
class TokenDetailCard : public kit::CardPanel {
    Q_OBJECT

public:
    using ContentSignature = TokenContentSignature;

    // One model's badge: its share of the tokens and its cache hit rate in whole percent.
    struct ModelBadgeItem {
        QString model; // raw identifier
        std::optional<QString> share;
        std::optional<int> cache;
        bool low = false;

        bool operator==(const ModelBadgeItem&) const = default;
    };

    // `headerAccessory`, when given, sits at the end of the title line and becomes a child.
    TokenDetailCard(TokenDetail detail, QWidget* headerAccessory, QWidget* parent = nullptr);

    const ContentSignature& signature() const { return m_signature; }
    // Fades the card in when `lastShown` holds other figures than this card (a first card shows
    // at once), then remembers this card's signature in it. `lastShown` belongs to the host.
    void fadeFrom(std::optional<ContentSignature>& lastShown);
    bool isFading() const { return m_fading; }

    // The models of the breakdown with a name, most tokens first, as (identifier, tokens).
    static QList<std::pair<QString, qint64>> breakdownRows(const QMap<QString, qint64>& breakdown);
    // Models at 1 % or more, then the other models with a cache rate ("<1%" beside rows).
    static QList<ModelBadgeItem> badges(const TokenDetail& detail);
    // The names of the models below 1 %, in breakdown order.
    static QStringList underOnePercent(const QMap<QString, qint64>& breakdown);
    // What a badge's tooltip says: the models under 1 % and, for a badge with a cache rate,
    // what the cache figures mean.
    static QString badgeToolTip(const TokenDetail& detail, const ModelBadgeItem& item);
    // "cache hits today", "cache hits 7 days".
    static QString cacheLabel(const providers::CacheHitRate::Summary& summary);
    // What the cache figures mean, with the usual rate when known.
    static QString cacheHelp(const providers::CacheHitRate::Summary& summary);
    static ContentSignature signatureOf(const TokenDetail& detail);

private:
    void addHeader(QWidget* headerAccessory);
    void addTable(const TokenDetail& detail);
    void addRow(QGridLayout& grid, int line, const QString& name, const TokenPeriod& period,
                bool showsCost);
    void addShares(const TokenDetail& detail);
    void addWarning(const TokenDetail& detail);

    ContentSignature m_signature;
    bool m_fading = false;
};

} // namespace quillmere::ui::popover
