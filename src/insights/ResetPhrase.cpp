/*
 * Words a coming reset by its distance: the time alone within a day, weekday and time within six
 * days, otherwise the date.
 */
#include "insights/ResetPhrase.h"

#include "core/ThresholdNotifier.h"

#include <QTimeZone>

namespace quillmere::insights {

QString claudeResetPhrase(const std::optional<base::Instant>& reset, base::Instant now,
                          const QTimeZone& zone)
{
    constexpr double kDay = 86400.0;
    constexpr double kSixDays = 518400.0;
    // A reset exactly at `now` counts as past and gives an empty string.
    if (!reset || !(*reset > now)) {
        return {};
    }
    const double until = *reset - now;
    QString pattern;
    if (until < kDay) {
        pattern = QStringLiteral("'at' h:mm AP");
    } else if (until < kSixDays) {
        // Exactly 86400 s lands here; exactly 518400 s already gets the date.
        pattern = QStringLiteral("'on' ddd 'at' h:mm AP");
    } else {
        pattern = QStringLiteral("'on' MMM d");
    }
    return QStringLiteral(" Resets ") + ThresholdNotifier::formatPOSIXDate(*reset, pattern, zone) +
           QLatin1Char('.');
}

} // namespace quillmere::insights
