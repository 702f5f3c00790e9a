/*
 * Maps each style to its stored text and back, and reads a style from preferences under a key the
 * caller chooses.
 */
#include "core/TimeDisplayStyle.h"

#include "base/Preferences.h"

namespace quillmere::core {

QString toRaw(TimeDisplayStyle style)
{
    switch (style) {
    case TimeDisplayStyle::Countdown:
        return QStringLiteral("countdown");
    case TimeDisplayStyle::ClockTime:
        return QStringLiteral("clockTime");
    case TimeDisplayStyle::Both:
        return QStringLiteral("both");
    }
    // Reached just by a value outside the enum, since each style returns from its own case.
    return QStringLiteral("countdown");
}

std::optional<TimeDisplayStyle> timeDisplayStyleFromRaw(QStringView raw)
{
    // A style left out of this list could still be written by toRaw but would not be read back.
    for (const TimeDisplayStyle style :
         {TimeDisplayStyle::Countdown, TimeDisplayStyle::ClockTime, TimeDisplayStyle::Both}) {
        if (raw == toRaw(style)) {
            return style;
        }
    }
    return std::nullopt;
}

TimeDisplayStyle storedTimeDisplayStyle(const base::Preferences& preferences, const QString& key)
{
    const std::optional<QString> raw = preferences.string(key);
    return raw ? timeDisplayStyleFromRaw(*raw).value_or(TimeDisplayStyle::Countdown)
               : TimeDisplayStyle::Countdown;
}

} // namespace quillmere::core
