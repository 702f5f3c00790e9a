/*
 * Fills one vertical layout with a tool's cards, the card editor or an empty state, chosen anew in
 * rebuild(). The stored layout text is the one source of order and visibility: it is read from the
 * preferences each time and not kept here. Edits from a card's menu or from the editor only write
 * that text; the preferences' change signal then leads back to rebuild(). Cards pass through
 * orderedCards(), visibleCards() and the merge step in that order before their widgets are made.
 */
#include "ui/popover/PopoverCardStack.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "ui/kit/CardStyle.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverCardEditor.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

QLabel* captionLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

PopoverCardStack::PopoverCardStack(core::ToolID tool, QList<core::PopoverCard> cards,
                                   base::Preferences& preferences, CardStackPlace place,
                                   QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_cards(std::move(cards))
    , m_preferences(preferences)
    , m_place(std::move(place))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("cardStack"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Covers a parent that already has a layout; a later move to another host arrives as a
    // ParentChange event.
    followHostSpacing();
    const QString key = core::PopoverCard::layoutKey(core::toRaw(m_tool));
    connect(&m_preferences, &base::Preferences::changed, this, [this, key](const QString& changed) {
        // The signal reports changes to other keys too, and a redraw for those would replace the
        // card widgets for nothing.
        if (changed == key) {
            rebuild();
        }
    });
    if (m_place.editing) {
        connect(m_place.editing, &PopoverCardEditing::editingChanged, this,
                &PopoverCardStack::rebuild);
    }
    rebuild();
}

bool PopoverCardStack::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        followHostSpacing();
    }
    return QWidget::event(event);
}

void PopoverCardStack::followHostSpacing()
{
    // The cards stand in for the stack among the host's pieces, so they take its spacing.
    const QLayout* host = parentWidget() ? parentWidget()->layout() : nullptr;
    // A negative spacing would make the box layout fall back to the style's default, so a host
    // value of -1 becomes 0, while 6 stays 6.
    m_layout->setSpacing(host ? std::max(0, host->spacing()) : 0);
}

// A tool with no stored layout yet reads as empty text.
QString PopoverCardStack::raw() const
{
    return m_preferences.string(core::PopoverCard::layoutKey(core::toRaw(m_tool)))
        .value_or(QString());
}

void PopoverCardStack::setRaw(const QString& raw)
{
    m_preferences.setString(core::PopoverCard::layoutKey(core::toRaw(m_tool)), raw);
}

QStringList PopoverCardStack::standardIDs() const
{
    QStringList ids;
    for (const core::PopoverCard& card : m_cards) {
        ids.append(card.id);
    }
    return ids;
}

// Keeps the first card of each id, then sorts by id. firstIDs and firsts grow together, so an
// index in one is valid in the other: cards a, b, a give two entries each, and b is at index 1 in
// both. The lookup relies on ordered() returning only ids it was given, since indexOf() yields -1
// for others.
QList<core::PopoverCard> PopoverCardStack::orderedCards() const
{
    QStringList firstIDs;
    QList<core::PopoverCard> firsts;
    for (const core::PopoverCard& card : m_cards) {
        if (!firstIDs.contains(card.id)) {
            firstIDs.append(card.id);
            firsts.append(card);
        }
    }
    QList<core::PopoverCard> result;
    for (const QString& id :
         core::PopoverCard::ordered(firstIDs, core::PopoverCard::parseLayout(raw()).order)) {
        result.append(firsts.at(firstIDs.indexOf(id)));
    }
    return result;
}

QList<core::PopoverCard> PopoverCardStack::visibleCards() const
{
    const QSet<QString> hidden = core::PopoverCard::parseLayout(raw()).hidden;
    QList<core::PopoverCard> result;
    for (const core::PopoverCard& card : orderedCards()) {
        // Two separate conditions: the stored switch, and a reason in hiddenBy, which drops the
        // card even when it is switched on.
        if (core::PopoverCard::isShown(card, hidden) && !card.hiddenBy) {
            result.append(card);
        }
    }
    return result;
}

QList<PopoverMenuItem> PopoverCardStack::cardMenuItems(const QString& cardID)
{
    QList<PopoverMenuItem> items;
    if (m_place.editing) {
        const QList<core::PopoverCard> visible = visibleCards();
        const auto find = [&visible](const QString& id) {
            return std::find_if(visible.cbegin(), visible.cend(),
                                [&id](const core::PopoverCard& card) { return card.id == id; });
        };
        const auto clicked = find(cardID);
        QList<core::PopoverCard> targets;
        // A merged card is one widget standing for two cards, so each visible half gets its own
        // Hide item: clicking A merged with B offers A, then B. With B already hidden only A is
        // offered, and an id that is no longer visible adds none.
        if (clicked != visible.cend()) {
            targets.append(*clicked);
            if (clicked->merge) {
                if (const auto partner = find(clicked->merge->cardID); partner != visible.cend()) {
                    targets.append(*partner);
                }
            }
        }
        const QPointer<PopoverCardStack> self(this);
        for (const core::PopoverCard& target : targets) {
            items.append(PopoverMenuItem::action(
                QStringLiteral("Hide \u201C") + target.title + QStringLiteral("\u201D"),
                [self, target] {
                    if (!self) {
                        return;
                    }
                    // Read when the item is picked, not when the menu was built, so a layout
                    // change made in between is kept.
                    QString text = self->raw();
                    core::PopoverCard::setShown(target, false, self->m_cards, self->standardIDs(),
                                                text);
                    // The stack is not changed here: the preference's change signal redraws it.
                    self->m_preferences.setString(
                        core::PopoverCard::layoutKey(core::toRaw(self->m_tool)), text);
                }));
        }
        const QPointer<PopoverCardEditing> editing = m_place.editing;
        items.append(PopoverMenuItem::action(QStringLiteral("Edit cards\u2026"), [editing] {
            if (editing) {
                editing->setEditing(true);
            }
        }));
    }
    items.append(PopoverMenuItem::separator());
    if (m_place.providerMenu) {
        items.append(providerContextMenu(m_tool, ProviderMenuAccount::current(),
                                         *m_place.providerMenu, m_preferences,
                                         base::Clock::system().now()));
    }
    return items;
}

void PopoverCardStack::clear()
{
    // The old editor lives on until its deferred deletion, so the pointer would not be null yet
    // and rebuild() would update an editor already taken out of the layout.
    m_editor = nullptr;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop because a rebuild can start inside a signal of the
            // widget being removed, such as the "Show cards" click. Hiding it at once keeps it
            // from showing over the new content meanwhile.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
}

void PopoverCardStack::rebuild()
{
    const bool editing = m_place.editing && m_place.editing->isEditing() && !m_cards.isEmpty();
    if (editing && m_editor) {
        // The editor the user works in stays: its rows keep their places and motions.
        m_editor->setCards(orderedCards(), raw());
        return;
    }
    clear();
    if (m_cards.isEmpty()) {
        return;
    }
    if (editing) {
        m_editor = new PopoverCardEditor(orderedCards(), standardIDs(), this);
        // An edit comes back through the preferences to rebuild(), which calls setCards() on this
        // same editor. The round ends there because setCards() does not emit.
        connect(m_editor, &PopoverCardEditor::rawEdited, this, &PopoverCardStack::setRaw);
        m_editor->setRaw(raw());
        m_layout->addWidget(m_editor);
        return;
    }
    // Merging comes after filtering, so a hidden partner is not among the cards to be combined.
    const QList<core::PopoverCard> merged = core::PopoverCard::applyMerges(visibleCards());
    if (merged.isEmpty()) {
        m_layout->addWidget(emptyState());
        return;
    }
    for (const core::PopoverCard& card : merged) {
        QWidget* content = card.content ? card.content(this) : nullptr;
        // A card without a content function, or whose function returns null, is skipped and takes
        // no place in the layout.
        if (!content) {
            continue;
        }
        content->setObjectName(card.id);
        if (m_place.providerMenu) {
            const QPointer<PopoverCardStack> self(this);
            const QString id = card.id;
            // The items are built when the menu is asked for, so they match the layout at that
            // moment. The id is copied because the card list ends with this call.
            attachSecondaryClickMenu(content, [self, id] {
                return self ? self->cardMenuItems(id) : QList<PopoverMenuItem>();
            });
        }
        m_layout->addWidget(content);
    }
}

// The result is added to the layout by rebuild(), so clear() removes it like a card.
QWidget* PopoverCardStack::emptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(6);
    const QPalette& pal = palette();
    layout->addWidget(captionLabel(QStringLiteral("Every card is hidden"),
                                   kit::captionFont(QFont::Medium), pal.color(QPalette::WindowText),
                                   empty));
    if (m_place.editing) {
        auto* show = new QPushButton(QStringLiteral("Show cards"), empty);
        show->setObjectName(QStringLiteral("showCards"));
        const QPointer<PopoverCardEditing> editing = m_place.editing;
        connect(show, &QPushButton::clicked, this, [editing] {
            if (editing) {
                editing->setEditing(true);
            }
        });
        layout->addWidget(show, 0, Qt::AlignHCenter);
    } else {
        // Searches in standard order, not the stored one, and the first card with a reason
        // supplies the hint. The general hint appears only when no card has one.
        const auto withReason =
            std::find_if(m_cards.cbegin(), m_cards.cend(),
                         [](const core::PopoverCard& card) { return card.hiddenBy.has_value(); });
        const QString hint =
            withReason != m_cards.cend()
                ? *withReason->hiddenBy
                : QStringLiteral("Turn them back on with the Edit button in the tray popover.");
        QLabel* label = captionLabel(hint, kit::caption2Font(), kit::secondaryText(pal), empty);
        label->setObjectName(QStringLiteral("emptyHint"));
        layout->addWidget(label);
    }
    return empty;
}

} // namespace quillmere::ui::popover
