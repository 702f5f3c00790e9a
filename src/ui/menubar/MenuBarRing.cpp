/*
 * Turns a used percentage into the whole number shown, and joins a group's rings into one line of
 * text built from the same numbers.
 */
#include "ui/menubar/MenuBarRing.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

int displayPercent(double usedPercent, bool showRemaining)
{
    // NaN counts as 0 used, since std::clamp would let it through to lround. With remaining shown,
    // 99.6 used becomes 0.4 and rounds to 0.
    double value = std::isnan(usedPercent) ? 0.0 : std::clamp(usedPercent, 0.0, 100.0);
    if (showRemaining) {
        value = std::max(0.0, 100.0 - value);
    }
    return static_cast<int>(std::lround(value));
}

QString ringGroupDescription(const MenuBarRingGroup& group, bool showRemaining)
{
    QStringList parts;
    for (const MenuBarRing& ring : group.rings) {
        parts.append(ring.name + u' ' +
                     QString::number(displayPercent(ring.usedPercent, showRemaining)) + u'%');
    }
    QString text = group.name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + u' ' +
                   (showRemaining ? QStringLiteral("left") : QStringLiteral("used"));
    // One note at most: reconnecting wins when both flags are set.
    if (group.needsReconnect) {
        text += QStringLiteral(" (sign in again)");
    } else if (group.isRateLimited) {
        text += QStringLiteral(" (rate limited)");
    }
    return text;
}

} // namespace quillmere::ui::menubar
