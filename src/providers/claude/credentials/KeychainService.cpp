#include "providers/claude/credentials/KeychainService.h"

#include "base/Json.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "base/Utf8.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/CredentialsFile.h"
#include "system/SecretStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cmath>

namespace quillmere::providers::claude {

Q_LOGGING_CATEGORY(lcClaudeAuth, "quillmere.ClaudeAuth")

namespace {

constexpr QStringView kComponent{u"KeychainService"};
// Every console line of this service starts with a key.
constexpr QStringView kSymbol{u"\U0001F511"};
constexpr QLatin1StringView kLastResult{"QM.claudeWriteBack.lastResult"};
constexpr QLatin1StringView kLastAt{"QM.claudeWriteBack.lastAt"};
constexpr QLatin1StringView kOwedSince{"QM.claudeWriteBack.owedSince"};
constexpr QLatin1StringView kOwedToken{"QM.claudeWriteBack.owedToken"};
constexpr QLatin1StringView kDisabledAtByAccount{"QM.claudeWriteBack.disabledAtByAccount"};
constexpr QLatin1StringView kDisabledAt{"QM.claudeWriteBack.disabledAt"};
constexpr QLatin1StringView kClaudeAiOauth{"claudeAiOauth"};
constexpr QLatin1StringView kKeychainServiceAccessToken{"accessToken"};
constexpr QLatin1StringView kKeychainServiceRefreshToken{"refreshToken"};
constexpr QLatin1StringView kKeychainServiceExpiresAt{"expiresAt"};
constexpr QLatin1StringView kRefreshTokenExpiresAt{"refreshTokenExpiresAt"};
constexpr qint64 kSecondsThreshold = 10'000'000'000;
constexpr int kMaxStreak = 2;

using Kind = KeychainService::ClaudeWriteBackResult::Kind;

std::optional<qint64> integerValue(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.0e15) {
        return std::nullopt;
    }
    return qint64(number);
}

qint64 normalisedMilliseconds(qint64 expiresAt)
{
    return expiresAt <= kSecondsThreshold ? expiresAt * 1000 : expiresAt;
}

// Trimmed UTF-8 text of a secret; nullopt when it is not UTF-8 or nothing is left.
std::optional<QByteArray> trimmedText(const QByteArray& secret)
{
    const std::optional<QString> text = base::strictUtf8(secret);
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed.toUtf8();
}

std::optional<QJsonObject> oauthObject(const QByteArray& document)
{
    const std::optional<QJsonObject> root = base::json::parseObject(document);
    if (!root || !root->value(kClaudeAiOauth).isObject()) {
        return std::nullopt;
    }
    return root->value(kClaudeAiOauth).toObject();
}

} // namespace

QString KeychainService::ClaudeWriteBackResult::description() const
{
    switch (kind) {
    case Kind::written:
        return QStringLiteral("written(%1)").arg(service);
    case Kind::partial:
        return QStringLiteral("partial(%1)").arg(service);
    case Kind::fileOnly:
        return QStringLiteral("fileOnly");
    case Kind::noExistingStore:
        return QStringLiteral("noExistingStore");
    case Kind::skippedNotFresher:
        return QStringLiteral("skippedNotFresher");
    case Kind::skippedDisabled:
        return QStringLiteral("skippedDisabled");
    case Kind::verifyFailed:
        return QStringLiteral("verifyFailed");
    case Kind::readFailed:
        return QStringLiteral("readFailed");
    case Kind::unwritable:
        return QStringLiteral("unwritable");
    }
    return {};
}

QString KeychainService::ClaudeWriteBackResult::leftBehind() const
{
    switch (kind) {
    case Kind::partial:
        if (service == QLatin1StringView(".credentials.json")) {
            return QStringLiteral(".credentials.json holds the new refresh token, but Claude "
                                  "Code's keyring item was not updated and still holds the "
                                  "previous one");
        }
        return service + QStringLiteral(" holds the new refresh token, but another of Claude "
                                        "Code's copies was not updated");
    case Kind::skippedDisabled:
    case Kind::verifyFailed:
    case Kind::readFailed:
    case Kind::unwritable:
        return QStringLiteral("Claude Code's copy still holds the previous refresh token");
    case Kind::written:
    case Kind::fileOnly:
    case Kind::noExistingStore:
    case Kind::skippedNotFresher:
        break;
    }
    return {};
}

KeychainService::KeychainService(system::SecretStore& secrets, base::Preferences& preferences,
                                 QString home)
    : m_secrets(secrets)
    , m_preferences(preferences)
    , m_home(std::move(home))
{
}

void KeychainService::setCachedCredentials(std::optional<ClaudeCredentials> credentials)
{
    m_cachedCredentials = std::move(credentials);
}

QCoro::Task<std::optional<ClaudeCredentials>> KeychainService::loadAppCredentials()
{
    const system::SecretRead read =
        co_await m_secrets.readSecret(kAppCredentialsService, kAppCredentialsAccount);
    const std::optional<QJsonObject> json =
        read.secret ? base::json::parseObject(*read.secret) : std::nullopt;
    std::optional<ClaudeCredentials> stored =
        json ? ClaudeCredentials::fromJson(*json) : std::nullopt;
    m_storedAppCredentials = stored;
    // A local, not the member: co_return moves what it is given.
    co_return stored;
}

QCoro::Task<system::TaskStatus> KeychainService::saveCredentials(ClaudeCredentials credentials)
{
    const system::TaskStatus outcome = co_await m_secrets.writeSecret(
        kAppCredentialsService, kAppCredentialsAccount, base::json::compact(credentials.toJson()));
    if (!outcome.status) {
        base::consoleLine(kSymbol, kComponent,
                          QStringLiteral("Warning: Could not save credentials to the keyring: ") +
                              outcome.status.message());
    } else {
        m_storedAppCredentials = std::move(credentials);
    }
    co_return outcome;
}

QCoro::Task<> KeychainService::deleteAppCredentials()
{
    // The keyring's answer changes nothing: the sign-out is done either way.
    co_await m_secrets.deleteSecret(kAppCredentialsService, kAppCredentialsAccount);
    m_cachedCredentials.reset();
    m_storedAppCredentials.reset();
    m_preferences.remove(kOwedSince);
    m_preferences.remove(kOwedToken);
}

std::optional<ClaudeCredentials>
KeychainService::readClaudeCodeCredentialsFile(QString folder) const
{
    if (folder.isEmpty()) {
        folder = ClaudeCodePaths::defaultFolder(m_home);
    }
    const std::optional<QByteArray> bytes =
        CredentialsFile::read(QDir(folder).filePath(QStringLiteral(".credentials.json")));
    return bytes ? credentialsFromClaudeCodeDocument(*bytes) : std::nullopt;
}

QCoro::Task<KeychainService::KeychainLookup>
KeychainService::findGenericPassword(QString service, std::optional<QString> account)
{
    const system::SecretRead read =
        co_await m_secrets.readSecret(service, account.value_or(ClaudeCodePaths::loginName()));
    if (!read.status) {
        co_return KeychainLookup{LookupKind::failed, {}};
    }
    const std::optional<QByteArray> text = read.secret ? trimmedText(*read.secret) : std::nullopt;
    if (!text) {
        co_return KeychainLookup{LookupKind::absent, {}};
    }
    co_return KeychainLookup{LookupKind::found, *text};
}

QCoro::Task<std::optional<QByteArray>> KeychainService::readKeychainSecret(QString service)
{
    const system::SecretAccounts accounts = co_await m_secrets.accounts(service);
    if (!accounts.status || accounts.accounts.isEmpty()) {
        co_return std::nullopt;
    }
    const system::SecretRead read =
        co_await m_secrets.readSecret(service, accounts.accounts.first());
    co_return read.secret ? trimmedText(*read.secret) : std::nullopt;
}

QCoro::Task<QStringList> KeychainService::discoveredCredentialServices()
{
    const system::SecretServices listed = co_await m_secrets.services();
    QStringList found;
    // The default folder's unsuffixed item belongs to no other folder, so it is never offered.
    for (const QString& name : listed.services) {
        if (name.startsWith(ClaudeCodePaths::kServiceNamePrefix)) {
            found.append(name);
        }
    }
    co_return found;
}

QCoro::Task<std::optional<ClaudeOAuthCredentials>>
KeychainService::readClaudeCodeKeychainCredentials()
{
    QStringList names{ClaudeCodePaths::kSubscriptionServiceName};
    for (const QString& name :
         ClaudeCodePaths::candidateServiceNames(ClaudeCodePaths::defaultFolder(m_home), m_home)) {
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    // Milliseconds become seconds with their fraction: items a moment apart still differ.
    const auto seconds = [](qint64 expiresAt) {
        const double value = static_cast<double>(expiresAt);
        return expiresAt > 1'000'000'000'000 ? value / 1000.0 : value;
    };
    std::optional<ClaudeOAuthCredentials> best;
    for (const QString& name : names) {
        const std::optional<QByteArray> secret = co_await readKeychainSecret(name);
        const std::optional<QJsonObject> json =
            secret ? base::json::parseObject(*secret) : std::nullopt;
        const std::optional<ClaudeCredentialsContainer> container =
            json ? ClaudeCredentialsContainer::fromJson(*json) : std::nullopt;
        if (!container || container->claudeAiOauth.accessToken.isEmpty()) {
            continue;
        }
        const ClaudeOAuthCredentials& candidate = container->claudeAiOauth;
        if (!best ||
            (candidate.expiresAt > 0 &&
             (best->expiresAt < 1 || seconds(candidate.expiresAt) > seconds(best->expiresAt)))) {
            best = candidate;
        }
    }
    co_return best;
}

QCoro::Task<std::optional<ClaudeAPICredentials>> KeychainService::readConsoleAPICredentials()
{
    const std::optional<QByteArray> secret = co_await readKeychainSecret(kAPIServiceName);
    co_return secret ? consoleCredentialsFromDocument(*secret) : std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>>
KeychainService::oauthEntry(QString service, std::optional<QString> account, bool strict)
{
    const KeychainLookup lookup = co_await findGenericPassword(service, account);
    if (lookup.kind != LookupKind::found) {
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> oauth = oauthObject(lookup.secret);
    if (!oauth || !oauth->value(kKeychainServiceAccessToken).isString() ||
        (strict && oauth->value(kKeychainServiceAccessToken).toString().isEmpty())) {
        co_return std::nullopt;
    }
    co_return oauth;
}

QCoro::Task<std::optional<QJsonObject>>
KeychainService::keychainOAuthEntry(QString service, std::optional<QString> account)
{
    co_return co_await oauthEntry(service, account, true);
}

QCoro::Task<std::optional<QJsonObject>>
KeychainService::keychainOAuthEntryLenient(QString service, std::optional<QString> account)
{
    co_return co_await oauthEntry(service, account, false);
}

QString KeychainService::tokenFingerprint(const QString& token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString KeychainService::shortDuration(double seconds)
{
    const qint64 minutes = qint64(seconds / 60.0);
    if (minutes < 0) {
        return QStringLiteral("0m");
    }
    if (minutes < 60) {
        return QStringLiteral("%1m").arg(minutes);
    }
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

KeychainService::DocumentKind
KeychainService::classifyCredentialsDocument(const QByteArray& document)
{
    const std::optional<QJsonObject> root = base::json::parseObject(document);
    if (!root) {
        return DocumentKind::unparseable;
    }
    return root->value(kClaudeAiOauth).isObject() ? DocumentKind::hasOAuth : DocumentKind::noOAuth;
}

KeychainService::DocumentUpdate KeychainService::updatedCredentialsDocument(
    const QByteArray& document, const QString& accessToken, const QString& refreshToken,
    qint64 newExpiryMilliseconds, std::optional<qint64> refreshTokenExpiresAt,
    const std::optional<QString>& spentRefreshToken)
{
    std::optional<QJsonObject> root = base::json::parseObject(document);
    if (!root || !root->value(kClaudeAiOauth).isObject()) {
        return {DocumentUpdate::Kind::failed, {}};
    }
    QJsonObject oauth = root->value(kClaudeAiOauth).toObject();
    const QJsonValue storedRefresh = oauth.value(kKeychainServiceRefreshToken);
    const bool holdsSpentToken = spentRefreshToken && storedRefresh.isString() &&
                                 storedRefresh.toString() == *spentRefreshToken;
    if (const std::optional<qint64> stored = integerValue(oauth.value(kKeychainServiceExpiresAt));
        !holdsSpentToken && stored && normalisedMilliseconds(*stored) >= newExpiryMilliseconds) {
        return {DocumentUpdate::Kind::notFresher, {}};
    }
    oauth.insert(kKeychainServiceAccessToken, accessToken);
    oauth.insert(kKeychainServiceRefreshToken, refreshToken);
    oauth.insert(kKeychainServiceExpiresAt, newExpiryMilliseconds);
    if (refreshTokenExpiresAt) {
        oauth.insert(kRefreshTokenExpiresAt, *refreshTokenExpiresAt);
    }
    root->insert(kClaudeAiOauth, oauth);
    return {DocumentUpdate::Kind::updated, QJsonDocument(*root).toJson(QJsonDocument::Compact)};
}

KeychainService::FileWriteOutcome
KeychainService::writeCredentialsFile(const QString& folder, const QString& accessToken,
                                      const QString& refreshToken, qint64 newExpiryMilliseconds,
                                      std::optional<qint64> refreshTokenExpiresAt,
                                      const std::optional<QString>& spentRefreshToken)
{
    const QString path = QDir(folder).filePath(QStringLiteral(".credentials.json"));
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        return FileWriteOutcome::noStore;
    }
    QString unreadable;
    const std::optional<QByteArray> existing = CredentialsFile::read(path, &unreadable);
    if (!existing) {
        qCWarning(lcClaudeAuth).noquote() << "write-back:" << unreadable;
        return FileWriteOutcome::failed;
    }
    const DocumentUpdate update =
        updatedCredentialsDocument(*existing, accessToken, refreshToken, newExpiryMilliseconds,
                                   refreshTokenExpiresAt, spentRefreshToken);
    switch (update.kind) {
    case DocumentUpdate::Kind::notFresher:
        return FileWriteOutcome::notFresher;
    case DocumentUpdate::Kind::failed:
        return classifyCredentialsDocument(*existing) == DocumentKind::noOAuth
                   ? FileWriteOutcome::noStore
                   : FileWriteOutcome::failed;
    case DocumentUpdate::Kind::updated:
        break;
    }
    const base::Status written = CredentialsFile::replace(path, update.updated);
    if (!written) {
        qCWarning(lcClaudeAuth).noquote() << "write-back:" << written.message();
        return FileWriteOutcome::failed;
    }
    return FileWriteOutcome::written;
}

bool KeychainService::isWriteBackKillSwitchOn(const QString& folder, base::Instant now)
{
    if (!m_removedOldKillSwitch) {
        m_removedOldKillSwitch = true;
        m_preferences.remove(kDisabledAt);
    }
    QJsonObject byFolder = m_preferences.dictionary(kDisabledAtByAccount).value_or(QJsonObject{});
    const QString key = ClaudeCodePaths::standardised(folder);
    const QJsonValue disabledAt = byFolder.value(key);
    if (!disabledAt.isDouble()) {
        return false;
    }
    if (now.secondsSince1970 - disabledAt.toDouble() > kKillSwitchSeconds) {
        byFolder.remove(key);
        m_preferences.setDictionary(kDisabledAtByAccount, byFolder);
        return false;
    }
    return true;
}

void KeychainService::recordWriteBackAttempt(bool success, const QString& folderKey,
                                             const QString& service, const QString& step,
                                             base::Instant now)
{
    if (success) {
        m_failureStreaks.remove(folderKey);
        return;
    }
    const int streak = m_failureStreaks.value(folderKey) + 1;
    qCCritical(lcClaudeAuth, "write-back %s failed for %s (streak %d)", qUtf8Printable(step),
               qUtf8Printable(service), streak);
    if (streak <= kMaxStreak) {
        m_failureStreaks.insert(folderKey, streak);
        return;
    }
    QJsonObject byFolder = m_preferences.dictionary(kDisabledAtByAccount).value_or(QJsonObject{});
    byFolder.insert(folderKey, now.secondsSince1970);
    m_preferences.setDictionary(kDisabledAtByAccount, byFolder);
    m_failureStreaks.remove(folderKey);
    qCCritical(lcClaudeAuth, "write-back disabled for %s for %dh after %d failures",
               qUtf8Printable(service), 6, 3);
}

QCoro::Task<bool> KeychainService::verifyKeychainItem(QString service, QString account,
                                                      QString accessToken,
                                                      qint64 newExpiryMilliseconds)
{
    const KeychainLookup lookup = co_await findGenericPassword(service, account);
    if (lookup.kind != LookupKind::found) {
        co_return false;
    }
    const std::optional<QJsonObject> oauth = oauthObject(lookup.secret);
    const QJsonValue token = oauth ? oauth->value(kKeychainServiceAccessToken) : QJsonValue();
    if (!token.isString() || token.toString().isEmpty()) {
        co_return false;
    }
    if (token.toString() == accessToken) {
        co_return true;
    }
    // Another writer may already have stored a token at least as fresh.
    const std::optional<qint64> stored = integerValue(oauth->value(kKeychainServiceExpiresAt));
    co_return stored&& normalisedMilliseconds(*stored) >= newExpiryMilliseconds;
}

QCoro::Task<KeychainService::ClaudeWriteBackResult>
KeychainService::writeBackTokens(QString folder, QString accessToken, QString refreshToken,
                                 qint64 expiresIn, std::optional<qint64> refreshTokenExpiresAt,
                                 std::optional<QString> account, base::Instant now,
                                 std::optional<QString> spentRefreshToken)
{
    if (isWriteBackKillSwitchOn(folder, now)) {
        co_return ClaudeWriteBackResult{Kind::skippedDisabled, {}};
    }
    if (accessToken.isEmpty() || refreshToken.isEmpty()) {
        qCCritical(lcClaudeAuth, "write-back refused: empty %s token",
                   accessToken.isEmpty() ? "access" : "refresh");
        co_return ClaudeWriteBackResult{Kind::verifyFailed, {}};
    }
    const QString user = account.value_or(ClaudeCodePaths::loginName());
    const qint64 newExpiry = qint64(double(expiresIn) + now.secondsSince1970) * 1000;
    const QString folderKey = ClaudeCodePaths::standardised(folder);

    QStringList services{ClaudeCodePaths::primaryServiceName(folder, m_home)};
    for (const QString& name : ClaudeCodePaths::candidateServiceNames(folder, m_home)) {
        if (!services.contains(name)) {
            services.append(name);
        }
    }
    bool readFailed = false;
    bool writeFailed = false;
    bool unwritable = false;
    bool notFresher = false;
    std::optional<QString> writtenService;
    for (const QString& service : services) {
        const KeychainLookup lookup = co_await findGenericPassword(service, user);
        if (lookup.kind == LookupKind::failed) {
            readFailed = true;
            continue;
        }
        if (lookup.kind == LookupKind::absent) {
            continue;
        }
        const DocumentUpdate update =
            updatedCredentialsDocument(lookup.secret, accessToken, refreshToken, newExpiry,
                                       refreshTokenExpiresAt, spentRefreshToken);
        if (update.kind == DocumentUpdate::Kind::notFresher) {
            notFresher = true;
            continue;
        }
        if (update.kind == DocumentUpdate::Kind::failed) {
            unwritable =
                unwritable || classifyCredentialsDocument(lookup.secret) != DocumentKind::noOAuth;
            continue;
        }
        const system::SecretDates before = co_await m_secrets.itemDates(service, user);
        const system::TaskStatus added =
            co_await m_secrets.writeSecret(service, user, update.updated);
        if (!added.status) {
            recordWriteBackAttempt(false, folderKey, service, QStringLiteral("write"), now);
            writeFailed = true;
            continue;
        }
        if (before.dates) {
            const system::SecretDates after = co_await m_secrets.itemDates(service, user);
            if (after.dates && after.dates->created != before.dates->created) {
                qCCritical(lcClaudeAuth,
                           "write-back CREATED a keychain item instead of updating it (%s): item "
                           "vanished mid-write; refusing to trust it",
                           qUtf8Printable(service));
                recordWriteBackAttempt(false, folderKey, service, QStringLiteral("verify"), now);
                writeFailed = true;
                continue;
            }
        }
        const bool verified = co_await verifyKeychainItem(service, user, accessToken, newExpiry);
        recordWriteBackAttempt(verified, folderKey, service, QStringLiteral("verify"), now);
        if (!verified) {
            writeFailed = true;
            continue;
        }
        writtenService = service;
    }

    bool fileWritten = false;
    switch (writeCredentialsFile(folder, accessToken, refreshToken, newExpiry,
                                 refreshTokenExpiresAt, spentRefreshToken)) {
    case FileWriteOutcome::written:
        fileWritten = true;
        break;
    case FileWriteOutcome::noStore:
        break;
    case FileWriteOutcome::notFresher:
        notFresher = true;
        break;
    case FileWriteOutcome::failed:
        unwritable = true;
        break;
    }

    const bool failure = readFailed || writeFailed || unwritable;
    if (writtenService) {
        co_return ClaudeWriteBackResult{failure ? Kind::partial : Kind::written, *writtenService};
    }
    if (failure && fileWritten) {
        // Claude Code reads the file too: the new tokens are not lost, but the write-back stays
        // owed until its keyring items take them as well.
        co_return ClaudeWriteBackResult{Kind::partial, QStringLiteral(".credentials.json")};
    }
    if (failure) {
        co_return ClaudeWriteBackResult{
            writeFailed ? Kind::verifyFailed : (readFailed ? Kind::readFailed : Kind::unwritable),
            {}};
    }
    if (notFresher) {
        co_return ClaudeWriteBackResult{Kind::skippedNotFresher, {}};
    }
    co_return ClaudeWriteBackResult{fileWritten ? Kind::fileOnly : Kind::noExistingStore, {}};
}

void KeychainService::markWriteBackOwed(const QString& refreshToken, base::Instant now)
{
    if (!m_preferences.contains(kOwedSince)) {
        m_preferences.setDate(kOwedSince, now);
    }
    m_preferences.setString(kOwedToken, tokenFingerprint(refreshToken));
}

void KeychainService::recordWriteBackResult(const ClaudeWriteBackResult& result,
                                            const QString& refreshToken, base::Instant now)
{
    m_preferences.setString(kLastResult, result.description());
    m_preferences.setDate(kLastAt, now);
    switch (result.kind) {
    case Kind::written:
    case Kind::fileOnly:
    case Kind::noExistingStore:
    case Kind::skippedNotFresher: {
        const std::optional<QString> owed = m_preferences.string(kOwedToken);
        if (!owed || *owed == tokenFingerprint(refreshToken)) {
            m_preferences.remove(kOwedSince);
            m_preferences.remove(kOwedToken);
        }
        return;
    }
    case Kind::partial:
    case Kind::skippedDisabled:
    case Kind::verifyFailed:
    case Kind::readFailed:
    case Kind::unwritable:
        markWriteBackOwed(refreshToken, now);
        return;
    }
}

bool KeychainService::isWriteBackOwed(const QString& refreshToken) const
{
    return m_preferences.date(kOwedSince) &&
           m_preferences.string(kOwedToken) == tokenFingerprint(refreshToken);
}

std::optional<base::Instant> KeychainService::owedSince() const
{
    return m_preferences.date(kOwedSince);
}

std::optional<base::Instant> KeychainService::writeBackDisabledUntil(const QString& folder,
                                                                     base::Instant now) const
{
    const QJsonValue disabledAt = m_preferences.dictionary(kDisabledAtByAccount)
                                      .value_or(QJsonObject{})
                                      .value(ClaudeCodePaths::standardised(folder));
    if (!disabledAt.isDouble()) {
        return std::nullopt;
    }
    const base::Instant until =
        base::Instant::fromSecondsSince1970(disabledAt.toDouble() + kKillSwitchSeconds);
    return until > now ? std::optional(until) : std::nullopt;
}

QString KeychainService::writeBackStatusLine(const QString& folder, base::Instant now) const
{
    QStringList parts;
    const std::optional<QString> lastResult = m_preferences.string(kLastResult);
    const std::optional<base::Instant> lastAt = m_preferences.date(kLastAt);
    if (lastResult && lastAt) {
        parts.append(
            QStringLiteral("last %1 %2 ago").arg(*lastResult, shortDuration(now - *lastAt)));
    } else {
        parts.append(QStringLiteral("none since install or update"));
    }
    if (const std::optional<base::Instant> since = owedSince()) {
        parts.append(QStringLiteral("OWED to Claude Code for ") + shortDuration(now - *since));
    }
    if (const std::optional<base::Instant> until = writeBackDisabledUntil(folder, now)) {
        parts.append(QStringLiteral("kill switch ON for %1 more").arg(shortDuration(*until - now)));
    }
    return QStringLiteral("Claude Code write-back: ") + parts.join(QStringLiteral("; "));
}

} // namespace quillmere::providers::claude
