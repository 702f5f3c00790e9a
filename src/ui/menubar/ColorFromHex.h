#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace quillmere::ui::menubar {

// An sRGB colour from "#RRGGBB" or "#RRGGBBAA" text (the "#" optional, surrounding white space
// ignored); nullopt for anything else. Used for colours that arrive as text in provider readings
// and in other computers' records. Stateless; any thread.
std::optional<QColor> colorFromHex(const QString& text);

} // namespace quillmere::ui::menubar
