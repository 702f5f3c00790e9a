/*
 * Builds menus from lists of entries and opens them on a secondary click, a Control click or a
 * click on the "more" button. Each route asks its provider for the list at the moment of the
 * click, so the entries reflect the current state, and then goes through the same pop-up call.
 * That call tidies the separators, builds a controller that owns both the menu and the handlers,
 * and parks it in a single static slot, where it lives until the next non-empty menu replaces it.
 */
#include "ui/popover/PopoverMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace quillmere::ui::popover {
namespace {

// Keeps the controller of the menu most recently built: a menu entry does not own its handler.
std::unique_ptr<PopoverMenuController>& retainedController()
{
    static std::unique_ptr<PopoverMenuController> controller;
    return controller;
}

// Takes a left click with Control held as a secondary click on every widget that has a menu
// attached: the click opens the menu and goes no further, whichever child it landed on.
class ControlClickCatcher : public QObject {
public:
    static ControlClickCatcher& shared()
    {
        // Built on first use, so the application object must already exist. Installed on the
        // application, the filter sees a press before the widget it is meant for does.
        static ControlClickCatcher* const catcher = [] {
            auto* made = new ControlClickCatcher(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *catcher;
    }

    void attach(QWidget* widget, PopoverMenuItems items)
    {
        m_items.insert(widget, std::move(items));
        // `destroyed` comes from the QObject destructor, when the widget part is already gone, so
        // the pointer serves only as a key. Without the removal, a later widget at the same
        // address would inherit this menu.
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) { m_items.remove(gone); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget check makes the cast below valid, since an application-wide filter also
        // receives events for objects that are not widgets.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton ||
            !mouse->modifiers().testFlag(Qt::ControlModifier)) {
            return false;
        }
        // Climbs from the clicked child, so the nearest ancestor with a menu wins. The window
        // itself is still looked up before the climb stops there.
        for (auto* at = static_cast<QWidget*>(watched); at; at = at->parentWidget()) {
            const auto found = m_items.constFind(at);
            if (found != m_items.cend()) {
                PopoverMenuController::popUp((*found)(), mouse->globalPosition().toPoint());
                // The press is swallowed even when the provider returned an empty list and no menu
                // opened.
                return true;
            }
            if (at->isWindow()) {
                break;
            }
        }
        return false;
    }

private:
    using QObject::QObject;

    QHash<const QObject*, PopoverMenuItems> m_items; // by widget
};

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
            // A separator is only noted here and written once an action follows, so leading,
            // repeated and trailing ones vanish: separator, A, separator, separator, B, separator
            // becomes A, separator, B.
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
        // The tag is the index the handler is about to take in `m_actions`. Separators take none,
        // so A, separator, B get tags 0 and 1; setting the tag after the append would shift each
        // by one.
        entry->setData(static_cast<int>(m_actions.size()));
        m_actions.append(item.handler);
        connect(entry, &QAction::triggered, this, [this, entry] { chosen(entry->data().toInt()); });
    }
}

PopoverMenuController::~PopoverMenuController() = default;

void PopoverMenuController::chosen(int tag) const
{
    // An entry built with an empty handler can still be chosen; calling an empty std::function
    // would throw.
    if (tag >= 0 && tag < m_actions.size() && m_actions.at(tag)) {
        m_actions.at(tag)();
    }
}

QMenu* PopoverMenuController::makeMenu(const QList<PopoverMenuItem>& items)
{
    auto controller = std::make_unique<PopoverMenuController>(items);
    // Leaves before the static slot is touched, so an empty list keeps the previous menu alive.
    if (controller->m_menu->actions().isEmpty()) {
        return nullptr;
    }
    // Destroys the previous controller together with its menu, so a pointer returned by an earlier
    // call is no longer valid. The caller does not own the returned menu.
    retainedController() = std::move(controller);
    return retainedController()->m_menu.get();
}

void PopoverMenuController::popUp(const QList<PopoverMenuItem>& items, const QPoint& globalPosition)
{
    if (QMenu* menu = makeMenu(items)) {
        menu->popup(globalPosition);
    }
}

void PopoverMenuController::popUpAtPointer(const QList<PopoverMenuItem>& items)
{
    popUp(items, QCursor::pos());
}

void attachSecondaryClickMenu(QWidget* widget, PopoverMenuItems items)
{
    // The catcher gets a copy because the provider is moved into the lambda below. The two routes
    // cover different gestures: Control with the left button there, the platform's own context
    // menu request here.
    ControlClickCatcher::shared().attach(widget, items);
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [widget, items = std::move(items)](const QPoint& position) {
                         PopoverMenuController::popUp(items(), widget->mapToGlobal(position));
                     });
}

PopoverMoreButton::PopoverMoreButton(bool isShown, const QString& name, PopoverMenuItems items,
                                     QWidget* parent)
    : system::SymbolButton(QStringLiteral("ellipsis"), 10, system::SymbolTint::Secondary, parent)
    , m_items(std::move(items))
    , m_isShown(isShown)
{
    setObjectName(QStringLiteral("moreActions"));
    setFixedSize(18, 14);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    const QString text = QStringLiteral("More actions for ") + name;
    setToolTip(text);
    setAccessibleName(text);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(isShown ? 1.0 : 0.0);
    setGraphicsEffect(m_opacity);
    // Zero opacity alone would leave an invisible button that still takes clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !isShown);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(kFadeMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(this, &QPushButton::clicked, this, [this] {
        // The list is taken now; the menu opens once this click is over.
        const QList<PopoverMenuItem> list = m_items ? m_items() : QList<PopoverMenuItem>();
        // The button is the timer's context, so if it is destroyed before the timer fires, no menu
        // opens.
        QTimer::singleShot(0, this, [list] { PopoverMenuController::popUpAtPointer(list); });
    });
}

void PopoverMoreButton::setShown(bool shown)
{
    if (shown == m_isShown) {
        return;
    }
    m_isShown = shown;
    // Hidden, clicks pass through to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // The fade restarts from the opacity reached so far: hidden again at 0.4, the button fades
    // from 0.4 to 0 rather than jumping to full first.
    m_fade->stop();
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    m_fade->start();
}

double PopoverMoreButton::opacity() const
{
    return m_opacity->opacity();
}

} // namespace quillmere::ui::popover
