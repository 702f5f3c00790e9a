#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::testing {

// The under-use notice of a week read with 36 h left: 132 of 168 h gone (78.6 %), and 20 %
// used heads for 20 × 168 / 132, about 25 %.
inline const QString kRoomToSpareWeekBody =
    QStringLiteral("1d 12h left this window and you're pacing to finish around 25%, leaving "
                   "about 75% unused.");

// Walks "QM.notifications.underUseEnabled" through unset, false and true, calling `read` (a
// reading that leaves room to spare) at each step and `notices` (the tool's under-use notices
// so far) after it. Expects none until the switch is on; true when exactly one came then.
bool underUseWaitsForItsSwitch(base::Preferences& preferences, const std::function<void()>& read,
                               const std::function<qsizetype()>& notices);

} // namespace quillmere::testing
