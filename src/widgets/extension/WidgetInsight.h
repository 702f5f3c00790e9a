#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {
struct WidgetUsageWindow;
}

namespace quillmere::widgets::extension {

struct WidgetAccount;

// One line of the All Accounts board's footer.
struct WidgetInsight {
    enum class Kind { RunsOut, NextReset, Headroom };

    Kind kind = Kind::RunsOut;
    QString text;

    bool operator==(const WidgetInsight&) const = default;

    // Up to three lines, in the order runs out, next reset, most room; each kind at most once.
    // Only connected accounts with windows take part.
    static QList<WidgetInsight> make(const QList<WidgetAccount>& accounts, base::Instant now);
};

QString toRaw(WidgetInsight::Kind kind);

// How long until something happens, as every widget line writes it: the minutes rounded, a half
// minute up, and at least one: "45m", "3h", "3h 5m", "2d", "2d 4h" (a day's spare minutes
// dropped). The popover's countdowns cut the seconds instead; the widgets keep their own text.
QString compactDuration(double seconds);

// How a window's use compares with an even spend over it. Pure functions of the window and the
// entry's date.

// The share of the window's length that has passed, 0…100; std::nullopt without a length, a
// reset, or with the reset already passed.
std::optional<double> elapsedPercent(const WidgetUsageWindow& window, base::Instant now);

// The colours a window's figures take; Fallback and Secondary stand for the caller's colour and
// the palette's secondary text.
enum class PaceTone { Red, Orange, Green, Fallback, Secondary };
PaceTone usageTone(const WidgetUsageWindow& window, base::Instant now);
// "Limit reached", "Over pace +12%", "Under pace −8%", "On pace", or nothing without a pace.
std::optional<QString> paceText(const WidgetUsageWindow& window, base::Instant now);
PaceTone paceTone(const WidgetUsageWindow& window, base::Instant now);

} // namespace quillmere::widgets::extension
