#pragma once

#include "providers/secondary/SecondaryAccountViewModel.h"

namespace quillmere::providers::secondary::testing {

// An extra Claude account's services for a test: the given clock, preferences, client and
// keyring over a temporary home; online, labelled "CL<index>", reading no transcripts.
inline SecondaryClaudeAccountVM::Environment
extraClaudeTestEnvironment(base::Clock& clock, base::Preferences& preferences,
                           claude::ClaudeUsageClient& api, claude::KeychainService& keychain,
                           system::SecretStore& secrets, const QString& home)
{
    SecondaryClaudeAccountVM::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    environment.api = &api;
    environment.keychain = &keychain;
    environment.secrets = &secrets;
    environment.home = home;
    environment.offlineSince = [] { return std::optional<base::Instant>(); };
    environment.shortLabel = [](const accounts::AppAccount& account) {
        return QStringLiteral("CL") + QString::number(account.index);
    };
    environment.parseTranscripts = false;
    environment.claudeAccounts = [] { return QList<accounts::AppAccount>(); };
    return environment;
}

} // namespace quillmere::providers::secondary::testing
