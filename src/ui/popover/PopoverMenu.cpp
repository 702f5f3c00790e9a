#include "ui/popover/PopoverMenu.h"

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QWidget>

namespace quillmere::ui::popover {
namespace {

// Keeps the controller of the menu most recently built: a menu entry does not own its handler.
std::unique_ptr<PopoverMenuController>& retainedController()
{
    static std::unique_ptr<PopoverMenuController> controller;
    return controller;
}

} // namespace

PopoverMenuItem PopoverMenuItem::action(QString title, std::function<void()> handler)
{
    PopoverMenuItem item;
    item.kind = Kind::Action;
    item.title = std::move(title);
    item.handler = std::move(handler);
    return item;
}

PopoverMenuItem PopoverMenuItem::separator()
{
    return PopoverMenuItem{};
}

QList<PopoverMenuItem> normalizedMenuItems(const QList<PopoverMenuItem>& items)
{
    QList<PopoverMenuItem> result;
    bool separatorPending = false;
    for (const PopoverMenuItem& item : items) {
        if (item.kind == PopoverMenuItem::Kind::Separator) {
            separatorPending = !result.isEmpty();
            continue;
        }
        if (separatorPending) {
            result.append(PopoverMenuItem::separator());
            separatorPending = false;
        }
        result.append(item);
    }
    return result;
}

PopoverMenuController::PopoverMenuController(const QList<PopoverMenuItem>& items)
    : m_menu(std::make_unique<QMenu>())
{
    for (const PopoverMenuItem& item : normalizedMenuItems(items)) {
        if (item.kind == PopoverMenuItem::Kind::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* entry = m_menu->addAction(item.title);
        entry->setData(static_cast<int>(m_actions.size()));
        m_actions.append(item.handler);
        connect(entry, &QAction::triggered, this, [this, entry] { chosen(entry->data().toInt()); });
    }
}

PopoverMenuController::~PopoverMenuController() = default;

void PopoverMenuController::chosen(int tag) const
{
    if (tag >= 0 && tag < m_actions.size() && m_actions.at(tag)) {
        m_actions.at(tag)();
    }
}

QMenu* PopoverMenuController::makeMenu(const QList<PopoverMenuItem>& items)
{
    auto controller = std::make_unique<PopoverMenuController>(items);
    if (controller->m_menu->actions().isEmpty()) {
        return nullptr;
    }
    retainedController() = std::move(controller);
    return retainedController()->m_menu.get();
}

void PopoverMenuController::popUp(const QList<PopoverMenuItem>& items, const QPoint& globalPosition)
{
    if (QMenu* menu = makeMenu(items)) {
        menu->popup(globalPosition);
    }
}

void attachSecondaryClickMenu(QWidget* widget, PopoverMenuItems items)
{
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [widget, items = std::move(items)](const QPoint& position) {
                         PopoverMenuController::popUp(items(), widget->mapToGlobal(position));
                     });
}

} // namespace quillmere::ui::popover
