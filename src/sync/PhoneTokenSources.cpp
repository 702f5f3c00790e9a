// Where the phone's tokens come from: the sign-ins this computer already holds. A source that
// cannot be read gives no token, silently; nothing here writes or logs.
#include "accounts/AccountFolderName.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/CredentialsFile.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "sync/DirectFetchExporter.h"
#include "system/SecretStore.h"

#include <QDir>
#include <QJsonObject>

namespace quillmere::sync {

using providers::secondary::SecondaryClaudeAccountVM;

namespace {

using StoredOAuthCreds = SecondaryClaudeAccountVM::OAuthCredsOnDisk;

const QString kStoredCopyAccountPrefix = QStringLiteral("secondary-claude-");

DirectToken exportedDirectToken(const QString& accessToken,
                                const std::optional<QString>& refreshToken,
                                std::optional<qint64> expiresAt,
                                const std::optional<QString>& subscriptionType, base::Instant now)
{
    DirectToken token;
    token.accessToken = accessToken;
    token.refreshToken = refreshToken;
    if (expiresAt) {
        // Claude Code counts milliseconds, our own renewals seconds.
        token.expiresAtUnixSeconds = SecondaryClaudeAccountVM::expirySeconds(*expiresAt);
    }
    token.subscriptionType = subscriptionType;
    token.updatedAt = now;
    token.origin = DirectTokenOrigin::macExported;
    return token;
}

DirectToken exportedDirectToken(const StoredOAuthCreds& creds, base::Instant now)
{
    return exportedDirectToken(creds.accessToken, creds.refreshToken, creds.expiresAt,
                               creds.subscriptionType, now);
}

// Claude Code's own file read directly: its "claudeAiOauth" object with a non-empty token.
std::optional<DirectToken> claudeCodeFileToken(const QString& home, base::Instant now)
{
    const QString path = QDir(providers::claude::ClaudeCodePaths::defaultFolder(home))
                             .filePath(QStringLiteral(".credentials.json"));
    const std::optional<QByteArray> bytes = providers::claude::CredentialsFile::read(path);
    const std::optional<QJsonObject> document =
        bytes ? base::json::parseObject(*bytes) : std::nullopt;
    if (!document) {
        return std::nullopt;
    }
    const QJsonValue oauth = document->value(QStringLiteral("claudeAiOauth"));
    const std::optional<StoredOAuthCreds> creds =
        oauth.isObject() ? StoredOAuthCreds::fromOAuthObject(oauth.toObject()) : std::nullopt;
    if (!creds) {
        return std::nullopt;
    }
    return exportedDirectToken(*creds, now);
}

} // namespace

DirectFetchExporter::SecondaryTokenList
DirectFetchExporter::secondaryTokenList(const QList<SecondaryClaudeAccountVM*>& viewModels,
                                        base::Instant now)
{
    SecondaryTokenList list;
    for (const SecondaryClaudeAccountVM* account : viewModels) {
        std::optional<DirectToken> token;
        if (const std::optional<StoredOAuthCreds>& live = account->liveCreds()) {
            token = exportedDirectToken(*live, now);
            if (!token->subscriptionType) {
                token->subscriptionType = account->lastSubscriptionType();
            }
        }
        list.append(
            {QStringLiteral("claude:") + accounts::accountFolderName(account->account().configDir),
             token});
    }
    return list;
}

QMap<QString, DirectToken>
DirectFetchExporter::mergeSecondaries(const SecondaryTokenList& list,
                                      const QMap<QString, DirectToken>& copies)
{
    QMap<QString, DirectToken> merged;
    for (const auto& [key, token] : list) {
        if (token) {
            merged.insert(key, *token);
        } else if (const auto copy = copies.constFind(key); copy != copies.cend()) {
            merged.insert(key, *copy);
        }
    }
    return merged;
}

QCoro::Task<std::optional<DirectToken>> DirectFetchExporter::claudeToken()
{
    const QString home = m_environment.home.isEmpty() ? base::paths::home() : m_environment.home;
    base::Clock& clock = *m_environment.clock;
    providers::claude::KeychainService* const keychain =
        m_sources.claude ? m_sources.claude() : nullptr;
    // The first source that has a record is taken, even when its token is empty; only then is
    // Claude Code's file read on its own.
    std::optional<providers::claude::ClaudeCredentials> picked;
    if (keychain) {
        picked = keychain->cachedCredentials();
        if (!picked) {
            std::optional<providers::claude::ClaudeCredentials> own =
                co_await keychain->loadAppCredentials();
            if (own && !own->isEmpty()) {
                picked = std::move(own);
            }
        }
        if (!picked) {
            picked = keychain->readClaudeCodeCredentialsFile();
        }
        if (!picked) {
            const std::optional<providers::claude::ClaudeOAuthCredentials> item =
                co_await keychain->readClaudeCodeKeychainCredentials();
            if (item) {
                picked = item->toCredentials();
            }
        }
    }
    if (picked && picked->accessToken && !picked->accessToken->isEmpty()) {
        co_return exportedDirectToken(*picked->accessToken, picked->refreshToken, picked->expiresAt,
                                      picked->subscriptionType, clock.now());
    }
    co_return claudeCodeFileToken(home, clock.now());
}

QCoro::Task<std::optional<DirectToken>> DirectFetchExporter::codexToken()
{
    base::Clock& clock = *m_environment.clock;
    providers::codex::CodexKeychainService* const keychain =
        m_sources.codex ? m_sources.codex() : nullptr;
    if (!keychain) {
        co_return std::nullopt;
    }
    std::optional<providers::codex::CodexWebCredentials> credentials =
        keychain->cachedCredentials();
    if (!credentials) {
        credentials = co_await keychain->loadCredentials();
    }
    if (!credentials || credentials->accessToken.isEmpty()) {
        co_return std::nullopt;
    }
    DirectToken token;
    token.accessToken = credentials->accessToken;
    token.refreshToken = credentials->refreshToken;
    if (credentials->expiresAt) {
        token.expiresAtUnixSeconds = credentials->expiresAt->secondsSince1970;
    }
    token.subscriptionType = credentials->planType;
    token.updatedAt = clock.now();
    co_return token;
}

QCoro::Task<QMap<QString, DirectToken>> DirectFetchExporter::secondaryFileTokens()
{
    // The extra accounts keep their stored copies as keyring items of our own service, named
    // "secondary-claude-<id>".
    system::SecretStore& secrets = *m_environment.secrets;
    base::Clock& clock = *m_environment.clock;
    const QString service(providers::claude::KeychainService::kAppCredentialsService);
    const system::SecretAccounts listed = co_await secrets.accounts(service);
    QMap<QString, DirectToken> tokens;
    for (const QString& account : listed.accounts) {
        if (!account.startsWith(kStoredCopyAccountPrefix)) {
            continue;
        }
        const QString identifier = QString(account).remove(kStoredCopyAccountPrefix);
        const QString key = QStringLiteral("claude:") + identifier;
        if (identifier.isEmpty() || tokens.contains(key)) {
            continue;
        }
        const system::SecretRead read = co_await secrets.readSecret(service, account);
        const std::optional<QJsonObject> json =
            read.secret ? base::json::parseObject(*read.secret) : std::nullopt;
        const std::optional<StoredOAuthCreds> creds =
            json ? StoredOAuthCreds::fromOAuthObject(*json) : std::nullopt;
        if (creds) {
            tokens.insert(key, exportedDirectToken(*creds, clock.now()));
        }
    }
    co_return tokens;
}

} // namespace quillmere::sync
