#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::widgets {

// How a reset time is shown: the time left, the moment of the reset, or both. The raw value is
// the JSON form and what "QM.resetDisplayMode" stores.
enum class ResetDisplayMode { TimeLeft, ResetPoint, Both };

inline constexpr QLatin1StringView kResetDisplayModeKey{"QM.resetDisplayMode"};
inline constexpr QLatin1StringView kShowRemainingPercentageKey{"QM.showRemainingPercentage"};

QString toRaw(ResetDisplayMode mode);
// nullopt for any text but the three raw values.
std::optional<ResetDisplayMode> resetDisplayModeFromRaw(QStringView raw);

// "QM.resetDisplayMode", read as Both when missing or unreadable.
ResetDisplayMode resetDisplayMode(const base::Preferences& preferences);
// "QM.showRemainingPercentage": percent texts show 100 minus the used share when true.
bool showRemainingPercentage(const base::Preferences& preferences);

} // namespace quillmere::widgets
