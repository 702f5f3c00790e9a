/*
 * Checks in three steps on one Preferences object that notices stay at zero until the switch is
 * true; the key must be unset and the count zero on entry, as neither is reset here.
 */
#include "support/UnderUseSwitch.h"

#include "base/Preferences.h"

#include <gtest/gtest.h>

namespace quillmere::testing {

bool underUseWaitsForItsSwitch(base::Preferences& preferences, const std::function<void()>& read,
                               const std::function<qsizetype()>& notices)
{
    const QString key = QStringLiteral("QM.notifications.underUseEnabled");
    read();
    EXPECT_EQ(notices(), 0) << "posted while the switch was never set";
    preferences.setBool(key, false);
    read();
    EXPECT_EQ(notices(), 0) << "posted while the switch was off";
    preferences.setBool(key, true);
    read();
    EXPECT_EQ(notices(), 1) << "the switch is on";
    return notices() == 1;
}

} // namespace quillmere::testing
