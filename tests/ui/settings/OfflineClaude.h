#pragma once

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/KeychainService.h"
#include "system/CloudKeyValueStore.h"
#include "system/DesktopServices.h"
#include "system/MemorySecretStore.h"
#include "system/ProgramLocator.h"

#include <QString>

namespace quillmere::ui::settings::testing {

// What a settings test's Claude view model stands on: a memory keyring, a sign-in monitor that
// finds no Claude Code on the search path, and a sync store of no folder, over a temporary
// home. The clock, preferences and desktop outlive it.
struct OfflineClaude {
    OfflineClaude(base::Clock& onClock, base::Preferences& withPreferences,
                  const QString& homeFolder, system::DesktopServices& desktop)
        : clock(onClock)
        , preferences(withPreferences)
        , home(homeFolder)
        , secrets(onClock)
        , keychain(secrets, withPreferences, homeFolder)
        , monitor(system::ProgramLocator(homeFolder, QString()), homeFolder, onClock, desktop)
    {
    }

    // Without reading transcripts; `hasPrimaryAccount` says whether discovery lists ~/.claude.
    providers::claude::ClaudeUsageViewModel::Environment environment(bool hasPrimaryAccount)
    {
        providers::claude::ClaudeUsageViewModel::Environment made;
        made.clock = &clock;
        made.preferences = &preferences;
        made.keychain = &keychain;
        made.authMonitor = &monitor;
        made.cloud = &cloud;
        made.home = home;
        made.hasPrimaryAccount = [hasPrimaryAccount] { return hasPrimaryAccount; };
        made.parseTranscripts = false;
        return made;
    }

    base::Clock& clock;
    base::Preferences& preferences;
    const QString home;
    system::MemorySecretStore secrets;
    providers::claude::KeychainService keychain;
    providers::claude::ClaudeCodeAuthMonitor monitor;
    system::CloudKeyValueStore cloud;
};

} // namespace quillmere::ui::settings::testing
