/*
 * Keeps a tag colour as a dynamic property on one widget and finds it by climbing the parents, so
 * nothing below holds a copy. Changing that property tells the widgets inside nothing, so the
 * setter sends each of them an event of its own type, on which they can read the accent again.
 */
#include "ui/kit/ProviderAccent.h"

#include "ui/kit/CardStyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace quillmere::ui::kit {

namespace {

// The accent a widget sets: a tag colour's position, or kNone for "no colour here".
constexpr const char* kAccentProperty = "quillmereProviderAccent";
constexpr int kNone = -1;

QEvent::Type accentChangeType()
{
    // Registered once and kept, since each registration returns a new number and later comparisons
    // would fail.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

void setProviderAccent(QWidget& widget, std::optional<accounts::AccountTagColor> accent)
{
    // An invalid variant would remove the property and let the climb reach an outer accent; kNone
    // stops it here.
    widget.setProperty(kAccentProperty, accent ? static_cast<int>(*accent) : kNone);
    for (QWidget* inside : widget.findChildren<QWidget*>()) {
        QEvent changed(accentChangeType());
        QCoreApplication::sendEvent(inside, &changed);
        inside->update();
    }
    widget.update();
}

std::optional<accounts::AccountTagColor> providerAccent(const QWidget& widget)
{
    for (const QWidget* at = &widget; at; at = at->parentWidget()) {
        const QVariant set = at->property(kAccentProperty);
        if (!set.isValid()) {
            continue;
        }
        // The number stored is the enum's value but is read as a position, so allTagColors() must
        // list the colours in enum order from 0.
        const int index = set.toInt();
        const QList<accounts::AccountTagColor>& colors = accounts::allTagColors();
        if (index < 0 || index >= colors.size()) {
            return std::nullopt;
        }
        return colors.at(index);
    }
    return std::nullopt;
}

std::optional<QColor> providerAccentColor(const QWidget& widget)
{
    const std::optional<accounts::AccountTagColor> accent = providerAccent(widget);
    return accent ? std::optional(accounts::color(*accent, isDark(widget.palette())))
                  : std::nullopt;
}

bool changesProviderAccent(const QEvent& event)
{
    return event.type() == accentChangeType() || event.type() == QEvent::ParentChange;
}

bool providerAccentMayChange(const QWidget& widget, const QEvent& event)
{
    return changesProviderAccent(event) && widget.parentWidget() != nullptr;
}

} // namespace quillmere::ui::kit
