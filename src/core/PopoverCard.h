#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere::core {

// A two-way boolean setting a card is tied to: read and write through the tool's own store.
struct CardSwitch {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// Builds a card's body as a child of `parent`; called each time the stack is drawn.
using CardContent = std::function<QWidget*(QWidget* parent)>;

// A card stored layout text, parsed: ids in the user's order, without repeats, and the ids the
// user switched off.
struct PopoverCardLayout {
    QStringList order;
    QSet<QString> hidden;

    bool operator==(const PopoverCardLayout&) const = default;
};

// One card of a tool's stack. The id is what the stored layout "QM.popoverCards.<tool>" holds,
// so it never changes. A value; main thread (its switches and content touch the tool's view).
struct PopoverCard {
    // Pairs this card with another card of the same list: while both are visible the stack shows
    // one card with `content` in place of the two.
    struct Merge {
        QString cardID;
        CardContent content;
    };

    QString id;
    QString title;
    QString icon; // symbol name shown in the editor
    // While present, the layout's hidden mark is ignored and showing or hiding writes only it.
    std::optional<CardSwitch> ownSwitch;
    // A further setting that must read true for the card to show; several cards may share one.
    std::optional<CardSwitch> detailsSwitch;
    // Why the card is unavailable here; the stack never shows such a card.
    std::optional<QString> hiddenBy;
    std::optional<Merge> merge;
    CardContent content;

    // The pure layout operations. None keeps state; any text parses.

    // Ids separated by ","; a leading "-" switches the id off. Blanks and tabs around an entry
    // are dropped, the first entry of an id wins, and only the first 48 distinct ids count.
    static PopoverCardLayout parseLayout(QStringView text);
    // Hidden ids that are not in the order are not written.
    static QString encodeLayout(const QStringList& order, const QSet<QString>& hidden);
    // Every standard id missing from `order` goes in after its nearest standard predecessor
    // that is there, else in front. Other ids keep their places.
    static QStringList reconcileLayout(const QStringList& standardIDs, const QStringList& order);
    // The standard ids in stored order (hidden ones included).
    static QStringList ordered(const QStringList& standardIDs, const QStringList& order);
    static bool isStandardLayout(const QStringList& standardIDs, const QStringList& order,
                                 const QSet<QString>& hidden);
    // Drops ids the tool does not offer, last first, until 48 remain (standard ids are never
    // dropped), then forgets hidden marks of ids no longer in the order.
    static void trimLayout(const QStringList& standardIDs, PopoverCardLayout& layout);
    // Moves `id` to `target` in `shownIDs` (the order the user sees) and returns the new layout.
    static PopoverCardLayout moveCard(const QString& id, qsizetype target,
                                      const QStringList& shownIDs, const QStringList& standardIDs,
                                      const PopoverCardLayout& layout);
    static bool isShown(const PopoverCard& card, const QSet<QString>& hidden);
    // Switches `card` on or off: through its own switch when it has one, else in `raw` (the
    // stored text, rewritten in reconciled form), keeping a details switch in step.
    static void setShown(const PopoverCard& card, bool on, const QList<PopoverCard>& cards,
                         const QStringList& standardIDs, QString& raw);
    // Combines each visible merge pair into one card at the earlier place.
    static QList<PopoverCard> applyMerges(const QList<PopoverCard>& cards);
    // "QM.popoverCards." + each tool's raw value, in tool order.
    static QStringList layoutKeys();
    static QString layoutKey(const QString& toolRaw);
};

} // namespace quillmere::core
