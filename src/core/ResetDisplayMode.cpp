/*
 * Converts the reset display choice to and from its stored text, and reads it and the percentage
 * switch from preferences. Parsing compares against toRaw, so each spelling is kept in one place.
 */
#include "core/ResetDisplayMode.h"

#include "base/Preferences.h"

namespace quillmere::widgets {

QString toRaw(ResetDisplayMode mode)
{
    switch (mode) {
    case ResetDisplayMode::TimeLeft:
        return QStringLiteral("timeLeft");
    case ResetDisplayMode::ResetPoint:
        return QStringLiteral("resetPoint");
    case ResetDisplayMode::Both:
        // Leaves the switch so that Both and a value outside the enum share the final return.
        break;
    }
    return QStringLiteral("both");
}

std::optional<ResetDisplayMode> resetDisplayModeFromRaw(QStringView raw)
{
    for (const ResetDisplayMode mode :
         {ResetDisplayMode::TimeLeft, ResetDisplayMode::ResetPoint, ResetDisplayMode::Both}) {
        if (raw == toRaw(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

ResetDisplayMode resetDisplayMode(const base::Preferences& preferences)
{
    const std::optional<QString> raw = preferences.string(kResetDisplayModeKey);
    // An absent setting becomes an empty string, which matches no raw value, so it takes the same
    // path to Both as an unknown text.
    return resetDisplayModeFromRaw(raw.value_or(QString())).value_or(ResetDisplayMode::Both);
}

bool showRemainingPercentage(const base::Preferences& preferences)
{
    return preferences.boolValue(kShowRemainingPercentageKey).value_or(false);
}

} // namespace quillmere::widgets
