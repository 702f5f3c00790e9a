// Where an extra Claude account's tokens come from: Claude Code's file and keyring items in the
// folder, and our own stored copy in the support folder.
#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/Status.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/CredentialsFile.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "system/SecretStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <cmath>
#include <utility>

namespace quillmere::providers::secondary {

Q_LOGGING_CATEGORY(lcSecondaryClaudeAuth, "quillmere.ClaudeAuth")

using claude::KeychainService;

namespace {

constexpr double kFoundReuse = 900.0;
constexpr double kAbsentReuse = 7200.0;
constexpr qint64 kMillisecondsFrom = 10'000'000'000;

constexpr qint64 kMaxStoredCopyBytes = 64 * 1024;
const QString kStoredCopyPrefix = QStringLiteral("secondary-claude-");

constexpr QLatin1StringView kOAuth{"claudeAiOauth"};
constexpr QLatin1StringView kAccessToken{"accessToken"};
constexpr QLatin1StringView kRefreshToken{"refreshToken"};
constexpr QLatin1StringView kExpiresAt{"expiresAt"};
constexpr QLatin1StringView kSubscriptionType{"subscriptionType"};
constexpr QLatin1StringView kRefreshTokenExpiresAt{"refreshTokenExpiresAt"};

std::optional<QString> stringMember(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// An integer JSON number; a fraction or another type counts as missing.
std::optional<qint64> integerMember(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number) || std::fabs(number) > 9.0e15) {
        return std::nullopt;
    }
    return qint64(number);
}

QJsonObject toJson(const SecondaryClaudeAccountVM::OAuthCredsOnDisk& creds)
{
    QJsonObject json{{kAccessToken, creds.accessToken}};
    if (creds.refreshToken) {
        json.insert(kRefreshToken, *creds.refreshToken);
    }
    if (creds.expiresAt) {
        json.insert(kExpiresAt, double(*creds.expiresAt));
    }
    if (creds.subscriptionType) {
        json.insert(kSubscriptionType, *creds.subscriptionType);
    }
    if (creds.refreshTokenExpiresAt) {
        json.insert(kRefreshTokenExpiresAt, double(*creds.refreshTokenExpiresAt));
    }
    return json;
}

// What the stored-copy file gave: a copy, or room for one (no file, or a damaged one set aside),
// or neither when it could not be read (then `problem` says why).
struct StoredCopyFile {
    std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk> creds;
    bool isAbsent = false;
    QString problem;
};

// Reads our stored copy. A file that decodes to no copy is set aside as "<name>.damaged" with a
// log line, so the next renewal's copy cannot take its place unseen; one that cannot be read is
// left where it is.
StoredCopyFile readStoredCopyFile(const QString& path, const QString& folderKey)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return {std::nullopt, true, {}};
    }
    StoredCopyFile result;
    // Only this program writes the file: a link or anything but a regular file is not ours, and
    // a copy others could read is made owner-only as it is read.
    const std::optional<QByteArray> bytes =
        base::readOwnSecretFile(path, kMaxStoredCopyBytes, &result.problem);
    if (!bytes) {
        return result;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(*bytes);
    result.creds =
        json ? SecondaryClaudeAccountVM::OAuthCredsOnDisk::fromOAuthObject(*json) : std::nullopt;
    if (result.creds) {
        return result;
    }
    const base::Status aside = base::setAsideDamaged(path);
    result.isAbsent = bool(aside);
    const QString kept =
        aside ? QStringLiteral("kept as %1.damaged").arg(info.fileName()) : aside.message();
    qCWarning(lcSecondaryClaudeAuth, "secondary(%s): %s %s, so it is not used; %s",
              qUtf8Printable(folderKey), qUtf8Printable(info.fileName()),
              json ? "holds no access token" : "is not a JSON object", qUtf8Printable(kept));
    return result;
}

bool sameInstant(const std::optional<base::Instant>& a, const std::optional<base::Instant>& b)
{
    return a.has_value() == b.has_value() && (!a || a->secondsSince1970 == b->secondsSince1970);
}

} // namespace

std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk>
SecondaryClaudeAccountVM::OAuthCredsOnDisk::fromOAuthObject(const QJsonObject& oauth)
{
    const std::optional<QString> access = stringMember(oauth, kAccessToken);
    if (!access || access->isEmpty()) {
        return std::nullopt;
    }
    OAuthCredsOnDisk creds;
    creds.accessToken = *access;
    creds.refreshToken = stringMember(oauth, kRefreshToken);
    creds.expiresAt = integerMember(oauth, kExpiresAt);
    creds.subscriptionType = stringMember(oauth, kSubscriptionType);
    creds.refreshTokenExpiresAt = integerMember(oauth, kRefreshTokenExpiresAt);
    return creds;
}

double SecondaryClaudeAccountVM::expirySeconds(qint64 expiresAt)
{
    return expiresAt > kMillisecondsFrom ? double(expiresAt) / 1000.0 : double(expiresAt);
}

QString SecondaryClaudeAccountVM::fingerprint(const QString& token)
{
    return KeychainService::tokenFingerprint(token);
}

QString SecondaryClaudeAccountVM::storedCopyURL(const QString& folderKey)
{
    return base::paths::supportFolder() + QLatin1Char('/') + kStoredCopyPrefix + folderKey +
           QStringLiteral(".json");
}

// ---- Comparing the copies -----------------------------------------------------------------------

std::optional<SecondaryClaudeAccountVM::CredentialSources>
SecondaryClaudeAccountVM::CredentialSources::make(const std::optional<OAuthCredsOnDisk>& stored,
                                                  const std::optional<OAuthCredsOnDisk>& cc)
{
    if (!stored && !cc) {
        return std::nullopt;
    }
    if (!stored || !cc) {
        return CredentialSources{stored ? *stored : *cc, std::nullopt, false};
    }
    const bool storedWins =
        (stored->expiresAt &&
         (!cc->expiresAt || expirySeconds(*stored->expiresAt) >= expirySeconds(*cc->expiresAt))) ||
        (!stored->expiresAt && !cc->expiresAt);
    return storedWins ? CredentialSources{*stored, *cc, false}
                      : CredentialSources{*cc, *stored, false};
}

bool SecondaryClaudeAccountVM::CredentialSources::isClaudeCodeBehind(
    const std::optional<OAuthCredsOnDisk>& stored, const std::optional<OAuthCredsOnDisk>& cc)
{
    if (!stored || !cc || !stored->refreshToken || stored->refreshToken->isEmpty()) {
        return false;
    }
    if (stored->refreshToken == cc->refreshToken || !stored->expiresAt || !cc->expiresAt) {
        return false;
    }
    return expirySeconds(*stored->expiresAt) > expirySeconds(*cc->expiresAt);
}

// ---- Claude Code's copy ------------------------------------------------------------------------

std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk>
SecondaryClaudeAccountVM::readCredentialsFile() const
{
    QString problem;
    const std::optional<QByteArray> bytes = claude::CredentialsFile::read(
        QDir(account().configDir).filePath(QStringLiteral(".credentials.json")), &problem);
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> document = base::json::parseObject(*bytes);
    const QJsonValue oauth = document ? document->value(kOAuth) : QJsonValue();
    std::optional<OAuthCredsOnDisk> creds =
        oauth.isObject() ? OAuthCredsOnDisk::fromOAuthObject(oauth.toObject()) : std::nullopt;
    if (!creds) {
        // Cut, mistyped or without a token: the last reading stays, the folder is named.
        qCWarning(lcSecondaryClaudeAuth, "secondary(%s): .credentials.json holds no usable sign-in",
                  qUtf8Printable(m_folderKey));
    }
    return creds;
}

std::optional<base::Instant> SecondaryClaudeAccountVM::claudeJSONModificationDate() const
{
    const QFileInfo info(QDir(account().configDir).filePath(QStringLiteral(".claude.json")));
    if (!info.exists()) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(double(info.lastModified().toMSecsSinceEpoch()) /
                                               1000.0);
}

QSet<QString> SecondaryClaudeAccountVM::otherFoldersServiceNames() const
{
    QSet<QString> names;
    // The default folder's item goes by the plain name too.
    const auto addFolder = [&](const QString& folder) {
        names.insert(claude::ClaudeCodePaths::primaryServiceName(folder, m_home));
        for (const QString& name : claude::ClaudeCodePaths::candidateServiceNames(folder, m_home)) {
            names.insert(name);
        }
    };
    for (const accounts::AppAccount& other : m_environment.claudeAccounts()) {
        if (other.id != account().id) {
            addFolder(other.configDir);
        }
    }
    const QString defaultFolder = claude::ClaudeCodePaths::defaultFolder(m_home);
    if (QDir::cleanPath(account().configDir) != QDir::cleanPath(defaultFolder)) {
        addFolder(defaultFolder);
    }
    return names;
}

QCoro::Task<std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk>>
SecondaryClaudeAccountVM::readKeychainCredentials(QSet<QString> excluding)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    claude::KeychainService* keychain = m_keychain;
    const QStringList names =
        claude::ClaudeCodePaths::candidateServiceNames(account().configDir, m_home);
    for (const QString& name : names) {
        const std::optional<QJsonObject> entry =
            co_await keychain->keychainOAuthEntry(name, std::nullopt);
        if (!self) {
            co_return std::nullopt;
        }
        if (entry) {
            if (std::optional<OAuthCredsOnDisk> creds = OAuthCredsOnDisk::fromOAuthObject(*entry)) {
                co_return creds;
            }
        }
    }
    // A folder whose item went by another name (moved, or named before Claude Code hashed
    // paths): the one item no other tracked folder can claim is taken; two or more could
    // belong to anyone.
    QStringList unclaimed = co_await keychain->discoveredCredentialServices();
    if (!self) {
        co_return std::nullopt;
    }
    unclaimed.removeIf([&](const QString& name) { return excluding.contains(name); });
    if (unclaimed.size() != 1) {
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> entry =
        co_await keychain->keychainOAuthEntry(unclaimed.first(), std::nullopt);
    if (!self || !entry) {
        co_return std::nullopt;
    }
    co_return OAuthCredsOnDisk::fromOAuthObject(*entry);
}

QCoro::Task<std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk>>
SecondaryClaudeAccountVM::readClaudeCodeCredentials()
{
    if (std::optional<OAuthCredsOnDisk> file = readCredentialsFile()) {
        m_lastSubscriptionType = file->subscriptionType;
        m_keychainCreds.reset();
        co_return file;
    }
    const base::Instant now = m_clock->now();
    if (m_keychainCreds) {
        const double age = now - m_keychainCreds->readAt;
        if (m_keychainCreds->creds && age < kFoundReuse) {
            m_lastSubscriptionType = m_keychainCreds->creds->subscriptionType;
            co_return std::as_const(m_keychainCreds->creds); // a copy: QCoro moves from lvalues
        }
        if (!m_keychainCreds->creds && age < kAbsentReuse &&
            sameInstant(claudeJSONModificationDate(), m_keychainCreds->configStamp)) {
            co_return std::nullopt;
        }
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    QSet<QString> excluding = otherFoldersServiceNames();
    const std::optional<base::Instant> stamp = claudeJSONModificationDate();
    const std::optional<OAuthCredsOnDisk> found =
        co_await readKeychainCredentials(std::move(excluding));
    if (!self) {
        co_return std::nullopt;
    }
    m_keychainCreds = KeychainRead{found, m_clock->now(), stamp};
    if (found) {
        m_lastSubscriptionType = found->subscriptionType;
    }
    co_return found;
}

// ---- Our stored copy ---------------------------------------------------------------------------

QCoro::Task<std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk>>
SecondaryClaudeAccountVM::readStoredCopy()
{
    const StoredCopyFile stored = readStoredCopyFile(storedCopyURL(), m_folderKey);
    if (!stored.problem.isEmpty()) {
        noteStoredCopyProblem(stored.problem);
    }
    if (m_keyringCopySettled) {
        co_return stored.creds;
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    const std::optional<OAuthCredsOnDisk> carried =
        co_await carryOverKeyringCopy(stored.creds.has_value(), stored.isAbsent);
    if (!self) {
        co_return std::nullopt;
    }
    co_return stored.creds ? stored.creds : carried;
}

QCoro::Task<std::optional<SecondaryClaudeAccountVM::OAuthCredsOnDisk>>
SecondaryClaudeAccountVM::carryOverKeyringCopy(bool fileHoldsCopy, bool fileIsAbsent)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    const QString service(KeychainService::kAppCredentialsService);
    const QString account = kStoredCopyPrefix + m_folderKey;
    const system::SecretRead read = co_await m_secrets->readSecret(service, account);
    if (!self) {
        co_return std::nullopt;
    }
    if (!read.secret) {
        // A keyring that did not answer is asked again at the next read, unless the file
        // already holds the copy: then an item left behind goes at the next start.
        m_keyringCopySettled = read.status || fileHoldsCopy;
        if (!m_keyringCopySettled) {
            noteStoredCopyProblem(
                QStringLiteral("could not look for the sign-in an earlier version kept in the "
                               "keyring: %1")
                    .arg(read.status.message()));
        }
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(*read.secret);
    const std::optional<OAuthCredsOnDisk> item =
        json ? OAuthCredsOnDisk::fromOAuthObject(*json) : std::nullopt;
    if (!item) {
        // Nothing to sign in with: the item stays where it is, untouched.
        m_keyringCopySettled = true;
        noteStoredCopyProblem(QStringLiteral(
            "the keyring item an earlier version kept holds no sign-in, so it is left there"));
        co_return std::nullopt;
    }
    if (!fileHoldsCopy) {
        // A file that could not be read may hold a newer copy: the item serves this read only.
        if (!fileIsAbsent) {
            co_return item;
        }
        const base::Status written = base::writeFileAtomically(storedCopyURL(), *read.secret);
        if (!written) {
            noteStoredCopyProblem(
                QStringLiteral("the sign-in an earlier version kept in the keyring stays there: %1")
                    .arg(written.message()));
            co_return item;
        }
    }
    // A usable file is newer than the item: only this version writes it.
    const system::TaskStatus removed = co_await m_secrets->deleteSecret(service, account);
    if (!self) {
        co_return std::nullopt;
    }
    // The file holds the copy either way; an item that stays is removed at the next start.
    m_keyringCopySettled = true;
    if (!removed.status) {
        qCWarning(lcSecondaryClaudeAuth,
                  "secondary(%s): the keyring still holds the sign-in an earlier version kept "
                  "there: %s",
                  qUtf8Printable(m_folderKey), qUtf8Printable(removed.status.message()));
    } else if (!fileHoldsCopy) {
        qCInfo(lcSecondaryClaudeAuth,
               "secondary(%s): moved the stored sign-in from the keyring to %s",
               qUtf8Printable(m_folderKey), qUtf8Printable(QFileInfo(storedCopyURL()).fileName()));
    }
    co_return fileHoldsCopy ? std::nullopt : item;
}

void SecondaryClaudeAccountVM::noteStoredCopyProblem(const QString& problem)
{
    // Read at every resolve: each problem is said once a run, not at every poll.
    if (m_storedCopyProblemsSaid.contains(problem)) {
        return;
    }
    m_storedCopyProblemsSaid.insert(problem);
    qCWarning(lcSecondaryClaudeAuth, "secondary(%s): %s", qUtf8Printable(m_folderKey),
              qUtf8Printable(problem));
}

void SecondaryClaudeAccountVM::writeStoredCopy(const OAuthCredsOnDisk& creds)
{
    const QByteArray compact = QJsonDocument(toJson(creds)).toJson(QJsonDocument::Compact);
    // A temporary file, 0600 from its creation, renamed over the old copy: a reader sees the old
    // or the new copy whole, and a link in its place goes as a link.
    const base::Status written = base::writeFileAtomically(storedCopyURL(), compact);
    if (!written) {
        qCWarning(lcSecondaryClaudeAuth, "secondary(%s): the renewed sign-in was not stored: %s",
                  qUtf8Printable(m_folderKey), qUtf8Printable(written.message()));
    }
}

QCoro::Task<std::optional<SecondaryClaudeAccountVM::CredentialSources>>
SecondaryClaudeAccountVM::resolveCredentials()
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    const std::optional<OAuthCredsOnDisk> stored = co_await readStoredCopy();
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<OAuthCredsOnDisk> cc = co_await readClaudeCodeCredentials();
    if (!self) {
        co_return std::nullopt;
    }
    const bool storedComplete = stored && stored->refreshToken && stored->refreshTokenExpiresAt;
    std::optional<qint64> end;
    if (cc && cc->refreshTokenExpiresAt) {
        end = cc->refreshTokenExpiresAt;
    } else if (storedComplete) {
        end = stored->refreshTokenExpiresAt;
    }
    const std::optional<base::Instant> endsAt =
        end ? std::optional(base::Instant::fromSecondsSince1970(expirySeconds(*end)))
            : std::nullopt;
    if (!sameInstant(endsAt, m_signInEndsAt)) {
        m_signInEndsAt = endsAt;
        changed();
    }
    std::optional<CredentialSources> sources = CredentialSources::make(stored, cc);
    if (!sources) {
        co_return std::nullopt;
    }
    sources->claudeCodeIsBehind = CredentialSources::isClaudeCodeBehind(stored, cc);
    const std::optional<qint64>& loginEnd = sources->chosen.refreshTokenExpiresAt;
    m_loginMarks.noteInUse(sources->chosen.refreshToken,
                           loginEnd ? std::optional(expirySeconds(*loginEnd)) : std::nullopt);
    co_return sources;
}

// ---- Writing into Claude Code's copy -----------------------------------------------------------

QCoro::Task<KeychainService::ClaudeWriteBackResult>
SecondaryClaudeAccountVM::writeBackToClaudeCode(OAuthCredsOnDisk creds, QString refreshToken,
                                                qint64 expiresIn,
                                                std::optional<QString> spentRefreshToken)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    const KeychainService::ClaudeWriteBackResult result = co_await m_keychain->writeBackTokens(
        account().configDir, creds.accessToken, refreshToken, expiresIn,
        creds.refreshTokenExpiresAt, std::nullopt, m_clock->now(), spentRefreshToken);
    if (!self) {
        co_return result;
    }
    using Kind = KeychainService::ClaudeWriteBackResult::Kind;
    if (result.kind == Kind::written) {
        m_keychainCreds = KeychainRead{creds, m_clock->now(), claudeJSONModificationDate()};
    } else if (result.kind == Kind::skippedNotFresher) {
        m_keychainCreds.reset();
    }
    co_return result;
}

void SecondaryClaudeAccountVM::logWriteBackResult(
    const KeychainService::ClaudeWriteBackResult& result, const char* label) const
{
    using Kind = KeychainService::ClaudeWriteBackResult::Kind;
    switch (result.kind) {
    case Kind::partial:
    case Kind::skippedDisabled:
    case Kind::verifyFailed:
    case Kind::readFailed:
    case Kind::unwritable:
        qCCritical(lcSecondaryClaudeAuth, "%s(%s): %s; %s, retrying on a later poll", label,
                   qUtf8Printable(m_folderKey), qUtf8Printable(result.description()),
                   qUtf8Printable(result.leftBehind()));
        return;
    case Kind::written:
    case Kind::fileOnly:
    case Kind::noExistingStore:
    case Kind::skippedNotFresher:
        qCInfo(lcSecondaryClaudeAuth, "%s(%s): %s", label, qUtf8Printable(m_folderKey),
               qUtf8Printable(result.description()));
        return;
    }
}

} // namespace quillmere::providers::secondary
