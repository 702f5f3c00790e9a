/*
 * Lower-cases a gauge's identifier and name into one text and tests it against keyword groups in a
 * fixed order, so the first matching group sets both label and duration and later groups are never
 * tried.
 */
#include "widgets/contract/UsageWindowLabel.h"

#include "base/Characters.h"

#include <QLatin1StringView>

#include <initializer_list>

namespace quillmere::widgets {

namespace {

bool containsAny(const QString& text, std::initializer_list<QLatin1StringView> needles)
{
    for (const QLatin1StringView needle : needles) {
        if (text.contains(needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

UsageWindowLabel UsageWindowLabel::classify(const QString& meterId, const QString& meterName)
{
    const QString text = (meterId + QLatin1Char(' ') + meterName).toLower();
    // Order matters: a gauge that names both a session and a week is a five-hour window.
    if (containsAny(text, {QLatin1StringView("five"), QLatin1StringView("5-hour"),
                           QLatin1StringView("5h"), QLatin1StringView("5 hour"),
                           QLatin1StringView("session"), QLatin1StringView("rolling")})) {
        return {QStringLiteral("5h"), 18000.0};
    }
    if (text.contains(QLatin1StringView("week"))) {
        return {QStringLiteral("Week"), 604800.0};
    }
    if (text.contains(QLatin1StringView("month"))) {
        // A month counts as 30 days of 86400 seconds each, 2592000 in all, whatever the calendar
        // month.
        return {QStringLiteral("Month"), 2592000.0};
    }
    // Both needles are needed because "daily" does not contain "day".
    if (containsAny(text, {QLatin1StringView("daily"), QLatin1StringView("day")})) {
        return {QStringLiteral("Day"), 86400.0};
    }
    return {base::leftCharacters(meterName, 6), std::nullopt};
}

} // namespace quillmere::widgets
