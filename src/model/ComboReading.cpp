/*
 * Condenses an account's first two usage windows into a ring, dots, a tone and a countdown, plus a
 * sentence for speech. Each window is first corrected for a reset that has passed, and the share
 * left, the spent test and the text all follow from that corrected figure. The danger level sets
 * the tone unless one of the two windows is spent.
 */
#include "model/ComboReading.h"

#include "widgets/contract/WidgetToolSnapshot.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

QString wholePercent(double share)
{
    return QString::number(std::llround(share * 100.0)); // halves away from zero
}

double usedNow(const widgets::WidgetUsageWindow& window, base::Instant now)
{
    // A window without a reset time keeps its stored figure, however old.
    return window.resetAt && !(now < *window.resetAt) ? 0.0 : window.usedPercent;
}

double shareLeft(double used)
{
    // Use beyond the limit is cut off: 30 used gives 0.7, and 120 used gives 0.0, not -0.2.
    return std::clamp((100.0 - used) / 100.0, 0.0, 1.0);
}

// How a window is named when spoken: "5 hours" for the five-hour window; the main window's
// label reads in lower case within the sentence, the second one's as it stands.
QString spokenName(const QString& label, bool main)
{
    if (label == QLatin1String("5h")) {
        return QStringLiteral("5 hours");
    }
    return main ? label.toLower() : label;
}

} // namespace

std::optional<DescribedComboReading>
comboReadingFromWindows(const QList<widgets::WidgetUsageWindow>& windows,
                        const QString& accountName, core::MenuBarDangerLevel level,
                        base::Instant now)
{
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    const widgets::WidgetUsageWindow& first = windows.first();
    // Points into the caller's list, so it is valid only during this call.
    const widgets::WidgetUsageWindow* second = windows.size() > 1 ? &windows[1] : nullptr;
    const double used1 = usedNow(first, now);
    ComboReading reading;
    reading.ringLeft = shareLeft(used1);
    reading.tone = ComboReading::toneFor(level);
    std::optional<base::Instant> backAt;
    // Tested on the corrected figure, so a window at 100 whose reset has passed is not spent.
    if (used1 >= 100.0) {
        reading.tone = ComboReading::Tone::Spent;
        backAt = first.resetAt;
    }
    if (second) {
        const double used2 = usedNow(*second, now);
        reading.dotsLeft = shareLeft(used2);
        // The first window has priority: if both are spent, the countdown is the first one's, even
        // if the second comes back later.
        if (reading.tone != ComboReading::Tone::Spent && used2 >= 100.0) {
            reading.tone = ComboReading::Tone::Spent;
            backAt = second->resetAt;
        }
    }
    // A spent window without a reset time leaves this unset, giving the Spent tone with no
    // countdown. A time that is set lies after now, because usedNow clears windows already reset.
    if (backAt) {
        reading.countdown = ComboReading::countdownText(*backAt, now);
    }
    const std::optional<QString> dotsName =
        second ? std::optional<QString>(spokenName(second->label, false)) : std::nullopt;
    return DescribedComboReading{
        reading, accountName + QStringLiteral(" \u00B7 ") +
                     reading.accessibilityText(spokenName(first.label, true), dotsName)};
}

ComboReading::Tone ComboReading::toneFor(core::MenuBarDangerLevel level)
{
    switch (level) {
    case core::MenuBarDangerLevel::Idle:
        return Tone::Idle;
    case core::MenuBarDangerLevel::Normal:
        return Tone::Good;
    case core::MenuBarDangerLevel::Caution:
    case core::MenuBarDangerLevel::Alert:
        return Tone::Close;
    }
    return Tone::Idle;
}

std::optional<QString> ComboReading::countdownText(base::Instant until, base::Instant now)
{
    const double seconds = until.secondsSince1970 - now.secondsSince1970;
    // Written as a negation so that a NaN difference also gives no text.
    if (!(seconds > 0)) {
        return std::nullopt;
    }
    auto n = static_cast<long long>(std::ceil(seconds / 60.0));
    QChar unit = u'm';
    // Each unit is worked out from the seconds, not from the rounded count. 61 s gives "2m"; 3541
    // s rounds up to 60 minutes and becomes "1h"; 82801 s rounds up to 24 hours and becomes "1d".
    if (n > 59) {
        n = static_cast<long long>(std::ceil(seconds / 3600.0));
        unit = u'h';
        if (n > 23) {
            n = static_cast<long long>(std::ceil(seconds / 86400.0));
            unit = u'd';
        }
    }
    return QString::number(n) + unit;
}

QString ComboReading::accessibilityText(const QString& ringName,
                                        const std::optional<QString>& dotsName) const
{
    QStringList parts;
    if (countdown) {
        parts.append(QStringLiteral("spent, back in ") + *countdown);
    }
    parts.append(wholePercent(ringLeft) + QStringLiteral("% left of ") + ringName);
    // The second window is spoken only when both its share and its name are present.
    if (dotsLeft && dotsName) {
        parts.append(*dotsName + u' ' + wholePercent(*dotsLeft) + QStringLiteral("% left"));
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace quillmere::ui::menubar
