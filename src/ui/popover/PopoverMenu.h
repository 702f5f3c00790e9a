#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QPoint;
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

private:
    std::unique_ptr<QMenu> m_menu;
    QList<std::function<void()>> m_actions;
};

// Gives `widget` a context menu built from `items` each time the user asks for one (right
// click or the menu key). Plain clicks, hovering and scrolling still reach the widget.
void attachSecondaryClickMenu(QWidget* widget, PopoverMenuItems items);

} // namespace quillmere::ui::popover
