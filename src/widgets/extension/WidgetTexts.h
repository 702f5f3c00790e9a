#pragma once

#include "base/Instant.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::widgets::extension {

// The short texts, links and colours every widget view shares. Pure functions, any thread. The
// colour table and texts are the widget host's own; the application's differ on purpose.

// "quillmere://tool/<key>", or openAppURL() for an absent or empty key.
QUrl toolURL(const std::optional<QString>& key);
// "quillmere://open".
const QUrl& openAppURL();

// Six hex digits of the seven tools the host knows; "6B7280" for any other identifier.
QString brandColorHex(const QString& toolID);
// An opaque colour from "RRGGBB" or "#RRGGBB" (blanks around it allowed); std::nullopt for
// anything else, eight-digit forms included.
std::optional<QColor> hexColor(const QString& text);

// The value limited to 0…999 (not a number counts as 0), fraction dropped, then "%".
QString clampedPercentText(double value);
// "1:02" for 3725 s: the seconds rounded to whole ones, then whole minutes; "now" below one
// minute (under 59.5 s).
QString hoursMinutesText(double seconds);
// "now" below 60 s (a future update included), else "5m ago" or "2h ago", cut, not rounded.
QString relativeAgeText(base::Instant now, base::Instant updatedAt);
// "12s ago", "5m ago", "2h ago"; an em dash for an absent date; a future date reads "0s ago".
QString updatedAgoText(base::Instant now, const std::optional<base::Instant>& date);
// "999", "1.0k", "1.5M", "2.0B", "1.0T".
QString tokenCountText(qint64 tokens);
// "<$0.01", "$0.00", "$12.34", "$1.3k", "$2.0M".
QString costText(double dollars);
// The model name without "claude-", "codex-" and "-latest".
QString shortModelName(QString name);

} // namespace quillmere::widgets::extension
