#pragma once

#include "core/PopoverCard.h"
#include "core/ToolID.h"
#include "ui/popover/ProviderContextMenu.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QEvent;
class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::popover {

class PopoverCardEditing;
class PopoverCardEditor;

// Where a card stack is shown: the provider menu to attach to its cards (none: no menu) and
// the popover's edit mode (none: cards cannot be edited, as in the pinned window).
struct CardStackPlace {
    std::optional<ProviderMenuPlace> providerMenu;
    QPointer<PopoverCardEditing> editing;
};

// A tool's cards in the user's stored order ("QM.popoverCards.<tool>"), switched-off and
// unavailable cards left out and merge pairs combined, each with a right-click menu; an empty
// state when every card is hidden; the card editor in edit mode. Redraws when the stored text
// or the edit mode changes. It adds no spacing of its own: its cards sit apart as the other
// pieces of the host's layout do. Main thread; `preferences` must outlive it.
class PopoverCardStack : public QWidget {
    Q_OBJECT

public:
    PopoverCardStack(core::ToolID tool, QList<core::PopoverCard> cards,
                     base::Preferences& preferences, CardStackPlace place,
                     QWidget* parent = nullptr);

    // The tab holds editable cards exactly when this is not empty.
    const QList<core::PopoverCard>& cards() const { return m_cards; }
    bool hasEditableCards() const { return !m_cards.isEmpty(); }
    // The first card of each id, in stored order.
    QList<core::PopoverCard> orderedCards() const;
    // The ordered cards that are switched on and available, before merging.
    QList<core::PopoverCard> visibleCards() const;
    QList<PopoverMenuItem> cardMenuItems(const QString& cardID);

    QString raw() const;
    void setRaw(const QString& raw);

protected:
    bool event(QEvent* event) override;

private:
    void followHostSpacing();
    void rebuild();
    void clear();
    QWidget* emptyState();
    QStringList standardIDs() const;

    const core::ToolID m_tool;
    const QList<core::PopoverCard> m_cards;
    base::Preferences& m_preferences; // the program's store; outlives every view
    const CardStackPlace m_place;
    QVBoxLayout* m_layout = nullptr;
    QPointer<PopoverCardEditor> m_editor; // child while editing
};

} // namespace quillmere::ui::popover
