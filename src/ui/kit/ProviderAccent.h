#pragma once

#include "accounts/AccountTagColor.h"

#include <QColor>

#include <optional>

class QEvent;
class QWidget;

namespace quillmere::ui::kit {

// The tag colour of the account whose cards a view shows, handed down the widget tree: the view
// sets it on itself, and every widget inside reads the one set nearest above it. Where nothing
// sets one, readers see none. Main thread.

// Sets the accent of `widget` and what is inside it; none hides any accent set further up. Every
// widget inside then receives an event for which changesProviderAccent() is true.
void setProviderAccent(QWidget& widget, std::optional<accounts::AccountTagColor> accent);
// The accent set on `widget` or on the nearest of its ancestors that has one set.
std::optional<accounts::AccountTagColor> providerAccent(const QWidget& widget);
// That accent's colour in the look of `widget`'s palette.
std::optional<QColor> providerAccentColor(const QWidget& widget);
// Whether `event` may change what providerAccent() reads: an accent set above, or a new parent.
bool changesProviderAccent(const QEvent& event);
// Whether `widget`, having handled `event`, should compare the accent it reads now with the one
// it drew: changesProviderAccent(event), and `widget` still has a parent (one taken out of its
// parent is about to go, and building it again would show it as a window of its own).
bool providerAccentMayChange(const QWidget& widget, const QEvent& event);

} // namespace quillmere::ui::kit
