/*
 * Hands a widget the colours of the place it sits in, at once and again when they change. An event
 * filter owned by the widget waits for palette and parent changes, resolves the surrounding
 * palette afresh and calls back only if it differs from the last one applied. The symbol icon of a
 * button is redrawn through the same path.
 */
#include "ui/kit/LookFollow.h"

#include "system/Symbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QWidget>

#include <optional>
#include <utility>

namespace quillmere::ui::kit {
namespace {

// Watches its parent widget's palette and parent for followLook().
class LookFollower : public QObject {
public:
    LookFollower(QWidget& widget, std::function<void(const QPalette&)> apply)
        : QObject(&widget)
        , m_widget(widget)
        , m_apply(std::move(apply))
    {
        widget.installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_widget &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) {
            follow();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        const QPalette surroundings = surroundingPalette(m_widget);
        if (m_applied == surroundings) {
            return;
        }
        // Stored before the call: if m_apply sets the widget's own palette, the PaletteChange this
        // sends comes back into follow(), finds equal surroundings and stops there instead of
        // recursing.
        m_applied = surroundings;
        m_apply(surroundings);
    }

    QWidget& m_widget; // the parent
    const std::function<void(const QPalette&)> m_apply;
    std::optional<QPalette> m_applied;
};

} // namespace

QPalette surroundingPalette(const QWidget& widget)
{
    const QWidget* parent = widget.parentWidget();
    // A window ends the climb even when a sheet styles it, so its palette is the last one
    // considered.
    while (parent && parent->testAttribute(Qt::WA_StyleSheet) && !parent->isWindow()) {
        parent = parent->parentWidget();
    }
    return parent ? parent->palette() : QApplication::palette(&widget);
}

void followLook(QWidget& widget, std::function<void(const QPalette& surroundings)> apply)
{
    // Owned by the widget through the QObject parent, so the pointer is not kept.
    new LookFollower(widget, std::move(apply));
}

void setSymbolIcon(QAbstractButton& button, const QString& name, int side,
                   std::function<QColor(const QPalette&)> color)
{
    followLook(button, [&button, name, side, color](const QPalette& surroundings) {
        const QColor tint = color ? color(surroundings) : surroundings.color(QPalette::ButtonText);
        button.setIcon(
            system::iconAgainst(system::symbolPixmap(name, side, tint, button.devicePixelRatioF()),
                                surroundings, *button.style()));
    });
}

} // namespace quillmere::ui::kit
