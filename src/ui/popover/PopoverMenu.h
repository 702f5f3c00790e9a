#pragma once

#include "system/Symbols.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QMenu;
class QPoint;
class QPropertyAnimation;
class QWidget;

namespace quillmere::ui::popover {

// One entry of a popover menu: an action with its handler, or a separator line.
struct PopoverMenuItem {
    enum class Kind { Action, Separator };

    Kind kind = Kind::Separator;
    QString title;
    std::function<void()> handler;

    static PopoverMenuItem action(QString title, std::function<void()> handler);
    static PopoverMenuItem separator();
};

using PopoverMenuItems = std::function<QList<PopoverMenuItem>()>;

// Every action in order; a run of separators between two actions becomes one, and separators
// before the first or after the last action are dropped.
QList<PopoverMenuItem> normalizedMenuItems(const QList<PopoverMenuItem>& items);

// Turns a list of items into a menu whose entries run the items' handlers. The controller of
// the most recent non-empty menu is kept process-wide, so an open menu's handlers stay alive
// until the next menu is built. Main thread.
class PopoverMenuController : public QObject {
    Q_OBJECT

public:
    explicit PopoverMenuController(const QList<PopoverMenuItem>& items);
    ~PopoverMenuController() override;

    QMenu& menu() const { return *m_menu; }
    // Runs the handler with that index; an index outside the list does nothing.
    void chosen(int tag) const;

    // The menu for `items`, owned by the retained controller; nullptr (and nothing kept) when
    // the items hold no action.
    static QMenu* makeMenu(const QList<PopoverMenuItem>& items);
    // Shows the menu for `items` at `globalPosition`; does nothing without an action.
    static void popUp(const QList<PopoverMenuItem>& items, const QPoint& globalPosition);
    // The same at the pointer.
    static void popUpAtPointer(const QList<PopoverMenuItem>& items);

private:
    std::unique_ptr<QMenu> m_menu;
    QList<std::function<void()>> m_actions;
};

// Gives `widget` a context menu built from `items` each time the user asks for one: a right
// click, a left click with Control held (anywhere over the widget, its children included, which
// then do not see that click) or the menu key. Plain clicks, hovering and scrolling still reach
// the widget.
void attachSecondaryClickMenu(QWidget* widget, PopoverMenuItems items);

// The "…" button of a card: "More actions for <name>" as its tool tip and for assistive
// readers. Visible and clickable only while shown; showing and hiding fade over 0.12 s. A press
// takes the items at once and shows their menu at the pointer on the next turn of the event
// loop. Main thread.
class PopoverMoreButton : public system::SymbolButton {
    Q_OBJECT

public:
    static constexpr int kFadeMilliseconds = 120;

    PopoverMoreButton(bool isShown, const QString& name, PopoverMenuItems items,
                      QWidget* parent = nullptr);

    bool isShown() const { return m_isShown; }
    void setShown(bool shown);
    // How opaque it is drawn now: 0 hidden, 1 shown, in between while fading.
    double opacity() const;
    // The fade under way (stopped at rest).
    QPropertyAnimation& fade() const { return *m_fade; }

private:
    PopoverMenuItems m_items;
    bool m_isShown = false;
    QGraphicsOpacityEffect* m_opacity = nullptr; // owned through setGraphicsEffect
    QPropertyAnimation* m_fade = nullptr;        // child
};

} // namespace quillmere::ui::popover
