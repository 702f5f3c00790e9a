#pragma once

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/SystemEventCoordinator.h"

namespace quillmere::providers::secondary {

// Fills what every extra account's environment shares and left empty with the program's own
// service: the clock, the preferences, the network state and the account's short label.
template <typename Environment>
void fillSharedDefaults(Environment& environment)
{
    if (!environment.clock) {
        environment.clock = &base::Clock::system();
    }
    if (!environment.preferences) {
        environment.preferences = &base::Preferences::shared();
    }
    if (!environment.offlineSince) {
        environment.offlineSince = [] {
            return platform::SystemEventCoordinator::shared().offlineSince();
        };
    }
    if (!environment.shortLabel) {
        environment.shortLabel = [](const accounts::AppAccount& account) {
            return accounts::AccountPreferences::shared().shortLabel(account);
        };
    }
}

} // namespace quillmere::providers::secondary
