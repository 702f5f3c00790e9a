/*
 * Keeps the order and visibility of popover cards in one comma-joined text, where a leading "-"
 * marks a hidden card. A change runs through parseLayout, reconcileLayout, the edit itself,
 * trimLayout and encodeLayout. Ids outside the standard list are carried along in the stored order
 * but left out by ordered(). Some cards are also governed by switches outside the text, which
 * isShown and setShown combine with it.
 */
#include "core/PopoverCard.h"

#include "core/ToolID.h"

#include <algorithm>

namespace quillmere::core {
namespace {

// Limit on the ids in a layout: parseLayout ignores further entries, and trimLayout cuts back to
// it as far as the standard ids allow.
constexpr qsizetype kMaxLayoutIDs = 48;

QStringView trimmedBlanks(QStringView piece)
{
    // Only blanks and tabs: a line break inside an entry stays part of the id.
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = piece.size();
    while (start < end && isBlank(piece.at(start))) {
        ++start;
    }
    while (end > start && isBlank(piece.at(end - 1))) {
        --end;
    }
    return piece.sliced(start, end - start);
}

// Reconciling first gives a standard id its place in the order. Without that place the hidden mark
// would be dropped by trimLayout and could not be encoded.
void markShown(const QString& id, bool on, const QStringList& standardIDs,
               PopoverCardLayout& layout)
{
    layout.order = PopoverCard::reconcileLayout(standardIDs, layout.order);
    if (on) {
        layout.hidden.remove(id);
    } else {
        layout.hidden.insert(id);
    }
    PopoverCard::trimLayout(standardIDs, layout);
}

} // namespace

PopoverCardLayout PopoverCard::parseLayout(QStringView text)
{
    PopoverCardLayout layout;
    for (const QStringView rawPiece : text.split(u',', Qt::SkipEmptyParts)) {
        QStringView piece = trimmedBlanks(rawPiece);
        bool hidden = false;
        // Blanks are trimmed before the dash is looked for, not after it: " -b" hides "b", while
        // "- b" keeps the blank in the id.
        if (piece.startsWith(u'-')) {
            piece = piece.sliced(1);
            hidden = true;
        }
        const QString id = piece.toString();
        // The first entry of an id wins along with its mark, so "a,-a" leaves "a" shown. A lone
        // "-" has no id and is skipped.
        if (id.isEmpty() || layout.order.contains(id) || layout.order.size() >= kMaxLayoutIDs) {
            continue;
        }
        layout.order.append(id);
        if (hidden) {
            layout.hidden.insert(id);
        }
    }
    return layout;
}

// Walks the order only, so a hidden id that is missing from `order` is lost. The counterpart of
// parseLayout: order a, b with b hidden gives "a,-b".
QString PopoverCard::encodeLayout(const QStringList& order, const QSet<QString>& hidden)
{
    QStringList entries;
    for (const QString& id : order) {
        entries.append(hidden.contains(id) ? QStringLiteral("-") + id : id);
    }
    return entries.join(u',');
}

// Adds missing standard ids without moving those already placed. With standard a, b, c, d and
// order c, a, first b goes after a, then d after c: c, d, a, b.
QStringList PopoverCard::reconcileLayout(const QStringList& standardIDs, const QStringList& order)
{
    QStringList result = order;
    for (qsizetype k = 0; k < standardIDs.size(); ++k) {
        const QString& id = standardIDs.at(k);
        if (result.contains(id)) {
            continue;
        }
        qsizetype insertAt = 0;
        // Standard ids are handled in sequence, so the one before `id` is already placed. Only the
        // first standard id can end up at the front.
        for (qsizetype before = k - 1; before >= 0; --before) {
            const qsizetype found = result.indexOf(standardIDs.at(before));
            if (found >= 0) {
                insertAt = found + 1;
                break;
            }
        }
        result.insert(insertAt, id);
    }
    return result;
}

QStringList PopoverCard::ordered(const QStringList& standardIDs, const QStringList& order)
{
    QStringList result;
    for (const QString& id : reconcileLayout(standardIDs, order)) {
        if (standardIDs.contains(id)) {
            result.append(id);
        }
    }
    return result;
}

// Compares the order as it would be shown, so an empty stored order counts as standard, and hidden
// ids outside the standard list make no difference.
bool PopoverCard::isStandardLayout(const QStringList& standardIDs, const QStringList& order,
                                   const QSet<QString>& hidden)
{
    if (ordered(standardIDs, order) != standardIDs) {
        return false;
    }
    return std::none_of(standardIDs.cbegin(), standardIDs.cend(),
                        [&hidden](const QString& cardID) { return hidden.contains(cardID); });
}

void PopoverCard::trimLayout(const QStringList& standardIDs, PopoverCardLayout& layout)
{
    while (layout.order.size() > kMaxLayoutIDs) {
        // Searching from the back gives up the last non-standard id first. When only standard ids
        // are left, the loop stops even above the limit.
        const auto last = std::find_if(
            layout.order.crbegin(), layout.order.crend(),
            [&standardIDs](const QString& cardID) { return !standardIDs.contains(cardID); });
        if (last == layout.order.crend()) {
            break;
        }
        // Copied before removeAt, which invalidates the iterator.
        const QString id = *last;
        // Turns the reverse position into a forward index: for the last of 50 entries the distance
        // is 50, so index 49 is removed.
        layout.order.removeAt(std::distance(last, layout.order.crend()) - 1);
        layout.hidden.remove(id);
    }
    for (auto it = layout.hidden.begin(); it != layout.hidden.end();) {
        it = layout.order.contains(*it) ? std::next(it) : layout.hidden.erase(it);
    }
}

// `target` counts among the shown cards with the moved one taken out. With order a, b, c, d and b
// hidden, moving d to 1 leaves a, c as the rest, so d lands before c: a, b, d, c. A card that is
// not shown, or is the only one shown, leaves the layout as it was.
PopoverCardLayout PopoverCard::moveCard(const QString& id, qsizetype target,
                                        const QStringList& shownIDs, const QStringList& standardIDs,
                                        const PopoverCardLayout& layout)
{
    QStringList rest = shownIDs;
    rest.removeAll(id);
    if (!shownIDs.contains(id) || rest.isEmpty()) {
        return layout;
    }
    PopoverCardLayout result = layout;
    result.order = reconcileLayout(standardIDs, layout.order);
    result.order.removeAll(id);
    const qsizetype t = std::max<qsizetype>(0, target);
    if (t < rest.size()) {
        const qsizetype before = result.order.indexOf(rest.at(t));
        result.order.insert(std::max<qsizetype>(0, before), id);
    } else {
        // At or past the end, the card goes right behind the last shown one, so hidden cards
        // stored after that stay behind it.
        const qsizetype after = result.order.indexOf(rest.last());
        result.order.insert(after >= 0 ? after + 1 : result.order.size(), id);
    }
    trimLayout(standardIDs, result);
    return result;
}

bool PopoverCard::isShown(const PopoverCard& card, const QSet<QString>& hidden)
{
    // A card's own switch replaces its hidden mark; a details switch comes on top and must be on
    // as well.
    const bool own = card.ownSwitch ? card.ownSwitch->get() : !hidden.contains(card.id);
    return own && (!card.detailsSwitch || card.detailsSwitch->get());
}

void PopoverCard::setShown(const PopoverCard& card, bool on, const QList<PopoverCard>& cards,
                           const QStringList& standardIDs, QString& raw)
{
    // The layout text plays no part for such a card, so `raw` stays untouched.
    if (card.ownSwitch) {
        card.ownSwitch->set(on);
        return;
    }
    PopoverCardLayout layout = parseLayout(raw);
    if (!card.detailsSwitch) {
        markShown(card.id, on, standardIDs, layout);
        raw = encodeLayout(layout.order, layout.hidden);
        return;
    }
    // The switches are not compared with one another: each card in `cards` with a details switch
    // is taken to share this card's setting.
    QStringList governed; // every card that shares a details setting
    for (const PopoverCard& other : cards) {
        if (other.detailsSwitch) {
            governed.append(other.id);
        }
    }
    // Turning the shared setting on for this card must not bring back the others it governs.
    if (on && !card.detailsSwitch->get()) {
        // Say x, y and z share a setting that is off. Turning x on marks y and z hidden, so that
        // once the setting is on only x appears.
        for (const QString& other : governed) {
            if (other != card.id) {
                markShown(other, false, standardIDs, layout);
            }
        }
    }
    markShown(card.id, on, standardIDs, layout);
    // The setting is on if this card was turned on or some governed id has no hidden mark. Hiding
    // x while y and z are already hidden therefore turns it off.
    const bool setting =
        on || std::any_of(governed.cbegin(), governed.cend(), [&layout](const QString& cardID) {
            return !layout.hidden.contains(cardID);
        });
    raw = encodeLayout(layout.order, layout.hidden);
    if (card.detailsSwitch->get() != setting) {
        card.detailsSwitch->set(setting);
    }
}

// Replaces a card and its merge partner by one card with the merged content, at the earlier of the
// two places: in a, b, c with c merging a, the result is c, b. The other fields come from the card
// that asked for the merge.
QList<PopoverCard> PopoverCard::applyMerges(const QList<PopoverCard>& cards)
{
    QList<PopoverCard> result = cards;
    const auto indexOf = [&result](const QString& cardID) -> qsizetype {
        const auto it =
            std::find_if(result.cbegin(), result.cend(),
                         [&cardID](const PopoverCard& card) { return card.id == cardID; });
        return it == result.cend() ? -1 : std::distance(result.cbegin(), it);
    };
    for (const PopoverCard& card : cards) {
        if (!card.merge) {
            continue;
        }
        // Looked up afresh each time, since earlier merges shift positions. A card already
        // absorbed is not found, so two cards that name each other merge once.
        const qsizetype i = indexOf(card.id);
        const qsizetype j = indexOf(card.merge->cardID);
        if (i < 0 || j < 0 || i == j) {
            continue;
        }
        PopoverCard combined = card;
        combined.merge.reset();
        combined.content = card.merge->content;
        // Writing to the smaller index before removing the larger keeps both indexes valid.
        result[std::min(i, j)] = combined;
        result.removeAt(std::max(i, j));
    }
    return result;
}

QString PopoverCard::layoutKey(const QString& toolRaw)
{
    return QStringLiteral("QM.popoverCards.") + toolRaw;
}

// Built through layoutKey, so the list matches the keys formed for single tools.
QStringList PopoverCard::layoutKeys()
{
    QStringList keys;
    for (const core::ToolID tool : core::allToolIDs()) {
        keys.append(layoutKey(core::toRaw(tool)));
    }
    return keys;
}

} // namespace quillmere::core
