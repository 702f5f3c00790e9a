// The view model's credential sources: the stored record, Claude Code's file and keyring
// items, and the guarded save that never trades a good refresh token for a worse one.
#include "base/Clock.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/claude/credentials/KeychainService.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

// The record with the later expiry; the file's on a tie, or when only it has an expiry.
std::optional<ClaudeCredentials> fresher(std::optional<ClaudeCredentials> file,
                                         std::optional<ClaudeCredentials> keyring)
{
    if (!file) {
        return keyring;
    }
    if (!keyring) {
        return file;
    }
    const std::optional<double> fileExpiry = file->expiresAtSeconds();
    const std::optional<double> keyringExpiry = keyring->expiresAtSeconds();
    if (!keyringExpiry) {
        return file;
    }
    if (!fileExpiry) {
        return keyring;
    }
    return *keyringExpiry > *fileExpiry ? keyring : file;
}

// Claude Code's OAuth keyring item, else (with `withAPIKey`) its console API-key item.
QCoro::Task<std::optional<ClaudeCredentials>> readKeyringRecord(KeychainService& keychain,
                                                                bool withAPIKey)
{
    const std::optional<ClaudeOAuthCredentials> oauth =
        co_await keychain.readClaudeCodeKeychainCredentials();
    if (oauth) {
        co_return oauth->toCredentials();
    }
    if (!withAPIKey) {
        co_return std::nullopt;
    }
    const std::optional<ClaudeAPICredentials> console =
        co_await keychain.readConsoleAPICredentials();
    co_return console ? std::optional<ClaudeCredentials>(console->toCredentials()) : std::nullopt;
}

QCoro::Task<std::optional<ClaudeCredentials>>
cancelWhenDone(QCoro::Task<std::optional<ClaudeCredentials>> read, base::CancellationToken done)
{
    std::optional<ClaudeCredentials> record = co_await read;
    done.cancel();
    co_return record;
}

// The keyring read raced against `within` seconds on `clock`. A read still running at the
// limit is waited for (the keyring's own time-out ends it) and its answer dropped.
QCoro::Task<std::optional<ClaudeCredentials>>
boundedKeyringRead(KeychainService& keychain, bool withAPIKey, base::Clock& clock, double within)
{
    QCoro::Task<std::optional<ClaudeCredentials>> read = readKeyringRecord(keychain, withAPIKey);
    if (within <= 0) {
        co_return co_await read;
    }
    const base::CancellationToken done;
    QCoro::Task<std::optional<ClaudeCredentials>> watched = cancelWhenDone(std::move(read), done);
    // A keyring that answered at once needs no timer.
    bool timedOut = false;
    if (!done.isCancelled()) {
        timedOut = co_await clock.sleep(within, done);
    }
    std::optional<ClaudeCredentials> record = co_await watched;
    co_return timedOut ? std::nullopt : record;
}

} // namespace

std::optional<ClaudeCredentials> ClaudeUsageViewModel::ownCredentials() const
{
    if (const std::optional<ClaudeCredentials>& cached = m_keychain->cachedCredentials()) {
        return cached;
    }
    // After a sign-out nothing stored earlier may sign us back in behind the user.
    if (isSignedOutByUser()) {
        return std::nullopt;
    }
    const std::optional<ClaudeCredentials>& stored = m_keychain->storedAppCredentials();
    return stored && !stored->isEmpty() ? stored : std::nullopt;
}

std::optional<ClaudeCredentials> ClaudeUsageViewModel::currentCredentials() const
{
    if (std::optional<ClaudeCredentials> own = ownCredentials()) {
        return own;
    }
    if (isSignedOutByUser()) {
        return std::nullopt;
    }
    return m_keychain->readClaudeCodeCredentialsFile(configDir());
}

QCoro::Task<std::optional<ClaudeCredentials>> ClaudeUsageViewModel::readClaudeCodeCredentials()
{
    KeychainService& keychain = *m_keychain;
    base::Clock& clock = *m_clock;
    const QString folder = configDir();
    std::optional<ClaudeCredentials> file = keychain.readClaudeCodeCredentialsFile(folder);
    // The keyring gets 15 s; after that the file alone, read again, is the answer.
    const std::optional<ClaudeCredentials> keyring =
        co_await boundedKeyringRead(keychain, false, clock, kKeyringReadLimit);
    if (!keyring) {
        file = keychain.readClaudeCodeCredentialsFile(folder);
    }
    co_return fresher(std::move(file), keyring);
}

QCoro::Task<std::optional<ClaudeCredentials>>
ClaudeUsageViewModel::readClaudeCodeKeychain(double within)
{
    QPointer<ClaudeUsageViewModel> self(this);
    KeychainService& keychain = *m_keychain;
    base::Clock& clock = *m_clock;
    std::optional<ClaudeCredentials> record =
        co_await boundedKeyringRead(keychain, true, clock, within);
    if (!self || !record) {
        co_return std::nullopt;
    }
    const std::optional<ClaudeCredentials> current = currentCredentials();
    storeCredentialsGuarded(*record, current ? current->refreshToken : std::nullopt);
    co_return record;
}

QCoro::Task<std::optional<ClaudeCredentials>>
ClaudeUsageViewModel::loadStoredCredentialsBounded(double within)
{
    co_return co_await readClaudeCodeKeychain(within);
}

void ClaudeUsageViewModel::adoptCredentials(const ClaudeCredentials& credentials,
                                            std::optional<QString> previousRefreshToken)
{
    storeCredentialsGuarded(credentials, std::move(previousRefreshToken));
}

void ClaudeUsageViewModel::storeCredentialsGuarded(const ClaudeCredentials& credentials,
                                                   std::optional<QString> previousRefreshToken)
{
    const std::optional<ClaudeCredentials> current = currentCredentials();
    const std::optional<QString> chosen = chooseRefreshToken(
        credentials, previousRefreshToken, current ? current->expiresAtSeconds() : std::nullopt);
    ClaudeCredentials kept = credentials;
    kept.refreshToken = chosen;
    if (chosen && (!previousRefreshToken || *chosen != *previousRefreshToken)) {
        m_deadRefreshTokenFingerprints.clear();
    }
    // The in-memory copy counts even when the keyring refuses the save (which logs it).
    m_keychain->saveCredentials(kept);
    m_keychain->setCachedCredentials(kept);
}

std::optional<QString>
ClaudeUsageViewModel::chooseRefreshToken(const ClaudeCredentials& credentials,
                                         const std::optional<QString>& previousRefreshToken,
                                         std::optional<double> storedExpirySeconds) const
{
    if (!credentials.refreshToken) {
        return previousRefreshToken;
    }
    if (!previousRefreshToken || *previousRefreshToken == *credentials.refreshToken) {
        return credentials.refreshToken;
    }
    const double incoming = credentials.expiresAtSeconds().value_or(0.0);
    return incoming > storedExpirySeconds.value_or(0.0) ? credentials.refreshToken
                                                        : previousRefreshToken;
}

bool ClaudeUsageViewModel::hasLocalClaudeCredentials() const
{
    if (ownCredentials() || m_keychain->readClaudeCodeCredentialsFile(configDir())) {
        return true;
    }
    const QDir folder(configDir());
    return QFileInfo::exists(folder.filePath(QStringLiteral(".credentials.json"))) ||
           QFileInfo::exists(folder.filePath(QStringLiteral("projects")));
}

std::optional<QString> ClaudeUsageViewModel::primaryAccountKey() const
{
    ClaudeTokenSyncService& sync =
        m_environment.tokenSync ? *m_environment.tokenSync : ClaudeTokenSyncService::shared();
    const QString folder = QDir::cleanPath(QDir(m_home).filePath(QStringLiteral(".claude")));
    const auto found = sync.accountKeyByFolder().constFind(folder);
    if (found == sync.accountKeyByFolder().cend()) {
        // Resolving reads the account's identity file off the main thread; a later call finds
        // the key.
        sync.resolveAccountKeys({{folder, true}});
        return std::nullopt;
    }
    // A "dir:" key only names the folder: it would match another computer's folder of the same
    // name, not the same account.
    if (found->startsWith(QStringLiteral("dir:"))) {
        return std::nullopt;
    }
    return *found;
}

QCoro::Task<KeychainService::ClaudeWriteBackResult> ClaudeUsageViewModel::writeBackToClaudeCode(
    QString accessToken, QString refreshToken, qint64 expiresIn,
    std::optional<qint64> refreshTokenExpiresIn, std::optional<QString> spentRefreshToken)
{
    using Kind = KeychainService::ClaudeWriteBackResult::Kind;
    KeychainService& keychain = *m_keychain;
    base::Clock& clock = *m_clock;
    const QString folder = configDir();
    const base::Instant now = clock.now();
    std::optional<qint64> refreshTokenEnd;
    if (refreshTokenExpiresIn) {
        refreshTokenEnd = static_cast<qint64>(
            (now.secondsSince1970 + static_cast<double>(*refreshTokenExpiresIn)) * 1000);
    }
    keychain.markWriteBackOwed(refreshToken, now);
    const KeychainService::ClaudeWriteBackResult result =
        co_await keychain.writeBackTokens(folder, accessToken, refreshToken, expiresIn,
                                          refreshTokenEnd, std::nullopt, now, spentRefreshToken);
    keychain.recordWriteBackResult(result, refreshToken, clock.now());
    switch (result.kind) {
    case Kind::partial:
    case Kind::skippedDisabled:
    case Kind::verifyFailed:
    case Kind::readFailed:
    case Kind::unwritable:
        qCCritical(lcClaudeAuth, "write-back(primary): %s; %s, owed and retried on a later poll",
                   qUtf8Printable(result.description()), qUtf8Printable(result.leftBehind()));
        break;
    case Kind::written:
    case Kind::fileOnly:
    case Kind::noExistingStore:
    case Kind::skippedNotFresher:
        qCInfo(lcClaudeAuth, "write-back(primary): %s", qUtf8Printable(result.description()));
        break;
    }
    co_return result;
}

} // namespace quillmere::providers::claude
