#include "providers/codex/CodexKeychainService.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "core/UsageCacheFiles.h"
#include "system/SecretStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <utility>

namespace quillmere::providers::codex {

namespace {

constexpr QStringView kCodexKeychainComponent{u"CodexKeychain"};
constexpr qint64 kCodexLegacyFileLimit = 1 << 20;

// The record in `bytes`, or the reason it is not one (which never quotes the bytes).
std::optional<CodexWebCredentials> codexDecodeStored(const QByteArray& bytes, QString* reason)
{
    const std::optional<QJsonObject> json = base::json::parseObject(bytes, reason);
    if (!json) {
        return std::nullopt;
    }
    std::optional<CodexWebCredentials> credentials = CodexWebCredentials::fromJson(*json);
    if (!credentials) {
        *reason = QStringLiteral("The stored Codex credentials have no access token or a "
                                 "field of the wrong kind.");
    }
    return credentials;
}

} // namespace

CodexKeychainService::CodexKeychainService(system::SecretStore& secrets, QString legacyFile)
    : m_secrets(secrets)
    , m_legacyFile(std::move(legacyFile))
{
}

QString CodexKeychainService::defaultLegacyFile()
{
    return QDir(core::cache::applicationSupportDirectory())
        .filePath(QStringLiteral("codex-credentials.json"));
}

std::optional<CodexWebCredentials> CodexKeychainService::kept() const
{
    // A copy: QCoro's co_return moves from a member named there.
    return m_cachedCredentials;
}

void CodexKeychainService::reportReadFailure(const QString& reason)
{
    // A keyring without a collection fails every pass alike: once is enough to see it.
    if (m_lastReadFailure != reason) {
        base::consoleLine(kCodexKeychainComponent,
                          QStringLiteral("Failed to read credentials: ") + reason);
    }
    m_lastReadFailure = reason;
}

QCoro::Task<std::optional<CodexWebCredentials>> CodexKeychainService::loadCredentials()
{
    const quint64 revision = m_revision;
    const QString service = kService;
    const QString account = kAccount;
    const system::SecretRead read = co_await m_secrets.readSecret(service, account);
    if (m_revision != revision) {
        co_return kept();
    }
    QString reason;
    if (!read.status) {
        reportReadFailure(read.status.message());
        co_return std::nullopt;
    }
    if (read.secret) {
        std::optional<CodexWebCredentials> stored = codexDecodeStored(*read.secret, &reason);
        if (!stored) {
            reportReadFailure(reason);
            co_return std::nullopt;
        }
        m_lastReadFailure.reset();
        m_cachedCredentials = stored;
        co_return stored;
    }
    if (!QFile::exists(m_legacyFile)) {
        m_lastReadFailure.reset();
        co_return std::nullopt;
    }
    // Our own old file: a link in its place is not ours, and a copy others could read is made
    // owner-only as it is read, since it stays when the keyring refuses the move.
    QString unreadable;
    const std::optional<QByteArray> bytes =
        base::readOwnSecretFile(m_legacyFile, kCodexLegacyFileLimit, &unreadable);
    if (!bytes) {
        reportReadFailure(unreadable);
        co_return std::nullopt;
    }
    std::optional<CodexWebCredentials> moved = codexDecodeStored(*bytes, &reason);
    if (!moved) {
        reportReadFailure(reason); // the file stays for a later, fixed version to read
        co_return std::nullopt;
    }
    m_lastReadFailure.reset();
    const CodexWebCredentials toSave = *moved;
    // The file goes only once the keyring holds its record.
    if (co_await saveCredentials(toSave)) {
        QFile::remove(m_legacyFile);
    }
    if (m_revision != revision) {
        co_return kept();
    }
    m_cachedCredentials = moved;
    co_return moved;
}

QCoro::Task<bool> CodexKeychainService::saveCredentials(CodexWebCredentials credentials)
{
    const QString service = kService;
    const QString account = kAccount;
    const QByteArray secret = base::json::compact(credentials.toJson());
    const system::TaskStatus outcome = co_await m_secrets.writeSecret(service, account, secret);
    if (!outcome.status) {
        base::consoleLine(kCodexKeychainComponent, QStringLiteral("Failed to write credentials: ") +
                                                       outcome.status.message());
        co_return false;
    }
    co_return true;
}

QCoro::Task<> CodexKeychainService::deleteCredentials()
{
    m_cachedCredentials.reset();
    ++m_revision;
    const QString service = kService;
    const QString account = kAccount;
    co_await m_secrets.deleteSecret(service, account);
    QFile::remove(m_legacyFile);
}

} // namespace quillmere::providers::codex
