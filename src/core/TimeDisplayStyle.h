#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::core {

// How a reset is written: the time left, the clock time, or both.
enum class TimeDisplayStyle { Countdown, ClockTime, Both };

QString toRaw(TimeDisplayStyle style);
std::optional<TimeDisplayStyle> timeDisplayStyleFromRaw(QStringView raw);
// The style stored under `key`; Countdown when absent or unknown.
TimeDisplayStyle storedTimeDisplayStyle(const base::Preferences& preferences, const QString& key);

} // namespace quillmere::core
