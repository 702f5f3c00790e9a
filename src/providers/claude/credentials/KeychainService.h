#pragma once

#include "base/Instant.h"
#include "providers/claude/credentials/ClaudeCredentials.h"
#include "system/TaskStatus.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class SecretStore;
}

namespace quillmere::providers::claude {

// Every Claude credential operation: the application's own credentials (kept in the keyring,
// never in a file), Claude Code's sign-in read from its ".credentials.json" and from keyring
// items of Claude Code's service names, and the write-back of renewed tokens into both. The
// application makes one and keeps it for the life of the process. Main thread: the keyring and
// the preferences belong to it; file reads are small and bounded.
class KeychainService {
public:
    // One keyring read.
    enum class LookupKind { found, absent, failed };
    struct KeychainLookup {
        LookupKind kind = LookupKind::absent;
        QByteArray secret; // trimmed, never empty when found
    };

    // The outcome of one write-back.
    struct ClaudeWriteBackResult {
        enum class Kind {
            written,
            partial,
            fileOnly,
            noExistingStore,
            skippedNotFresher,
            skippedDisabled,
            verifyFailed,
            readFailed,
            unwritable,
        };
        Kind kind = Kind::noExistingStore;
        // written and partial only: the keyring item written, or ".credentials.json" for a
        // partial write-back whose only update was the file.
        QString service;

        bool operator==(const ClaudeWriteBackResult&) const = default;
        QString description() const;
        // What a write-back that keeps the token owed left in Claude Code's copy, for the log
        // line after the description; empty for one that settled. A partial one names the
        // copy that took the new token and the one that did not.
        QString leftBehind() const;
    };

    enum class DocumentKind { hasOAuth, noOAuth, unparseable };
    enum class FileWriteOutcome { noStore, written, notFresher, failed };
    struct DocumentUpdate {
        enum class Kind { updated, notFresher, failed };
        Kind kind = Kind::failed;
        QByteArray updated;
    };

    static constexpr QLatin1StringView kAPIServiceName{"Claude Code"};
    // Our own credentials' keyring item.
    static constexpr QLatin1StringView kAppCredentialsService{"Quillmere"};
    static constexpr QLatin1StringView kAppCredentialsAccount{"claude-credentials"};
    static constexpr double kKillSwitchSeconds = 21600.0;

    // All three must outlive the service; the application owns them.
    KeychainService(system::SecretStore& secrets, base::Preferences& preferences, QString home);

    // The keyring this service reads and writes.
    system::SecretStore& secrets() const { return m_secrets; }

    // The credentials the primary account uses now; its users set it after saving.
    const std::optional<ClaudeCredentials>& cachedCredentials() const
    {
        return m_cachedCredentials;
    }
    void setCachedCredentials(std::optional<ClaudeCredentials> credentials);

    // The application's own credentials; also kept as storedAppCredentials(). An unreadable or
    // undecodable item reads as none.
    QCoro::Task<std::optional<ClaudeCredentials>> loadAppCredentials();
    // Our keyring item as last read by loadAppCredentials() or written by saveCredentials();
    // none before the first read and after deleteAppCredentials().
    const std::optional<ClaudeCredentials>& storedAppCredentials() const
    {
        return m_storedAppCredentials;
    }
    // Fails with the keyring's sentence; also reported on the console.
    QCoro::Task<system::TaskStatus> saveCredentials(ClaudeCredentials credentials);
    // Removes the item, clears cachedCredentials and the owed write-back marks.
    QCoro::Task<> deleteAppCredentials();

    // Claude Code's ".credentials.json" in `folder` (default: <home>/.claude).
    std::optional<ClaudeCredentials> readClaudeCodeCredentialsFile(QString folder = {}) const;
    // A keyring item of Claude Code's; `account` absent means the login name.
    QCoro::Task<KeychainLookup> findGenericPassword(QString service,
                                                    std::optional<QString> account);
    // The freshest sign-in among the default folder's keyring items.
    QCoro::Task<std::optional<ClaudeOAuthCredentials>> readClaudeCodeKeychainCredentials();
    QCoro::Task<std::optional<ClaudeAPICredentials>> readConsoleAPICredentials();
    // Every hashed service name ("Claude Code-credentials-…") the keyring holds, sorted.
    QCoro::Task<QStringList> discoveredCredentialServices();
    // An item's "claudeAiOauth" object: strict needs a non-empty access token, lenient a string.
    QCoro::Task<std::optional<QJsonObject>> keychainOAuthEntry(QString service,
                                                               std::optional<QString> account);
    QCoro::Task<std::optional<QJsonObject>>
    keychainOAuthEntryLenient(QString service, std::optional<QString> account);

    // Puts renewed tokens back into Claude Code's keyring items and file for `folder`. Callers
    // hold the folder's refresh lock around it. A store still holding `spentRefreshToken` (the
    // one this renewal used up) is replaced whatever expiry it claims: that token is dead.
    QCoro::Task<ClaudeWriteBackResult>
    writeBackTokens(QString folder, QString accessToken, QString refreshToken, qint64 expiresIn,
                    std::optional<qint64> refreshTokenExpiresAt, std::optional<QString> account,
                    base::Instant now, std::optional<QString> spentRefreshToken);
    void markWriteBackOwed(const QString& refreshToken, base::Instant now);
    void recordWriteBackResult(const ClaudeWriteBackResult& result, const QString& refreshToken,
                               base::Instant now);
    bool isWriteBackOwed(const QString& refreshToken) const;
    std::optional<base::Instant> owedSince() const;
    std::optional<base::Instant> writeBackDisabledUntil(const QString& folder,
                                                        base::Instant now) const;
    QString writeBackStatusLine(const QString& folder, base::Instant now) const;

    // Pure helpers.
    static QString tokenFingerprint(const QString& token);
    static QString shortDuration(double seconds);
    static DocumentKind classifyCredentialsDocument(const QByteArray& document);
    static DocumentUpdate
    updatedCredentialsDocument(const QByteArray& document, const QString& accessToken,
                               const QString& refreshToken, qint64 newExpiryMilliseconds,
                               std::optional<qint64> refreshTokenExpiresAt,
                               const std::optional<QString>& spentRefreshToken = {});
    // Claude Code's file in `folder` (or its link's target), replaced keeping its other members.
    static FileWriteOutcome
    writeCredentialsFile(const QString& folder, const QString& accessToken,
                         const QString& refreshToken, qint64 newExpiryMilliseconds,
                         std::optional<qint64> refreshTokenExpiresAt,
                         const std::optional<QString>& spentRefreshToken = {});

private:
    QCoro::Task<std::optional<QByteArray>> readKeychainSecret(QString service);
    QCoro::Task<std::optional<QJsonObject>> oauthEntry(QString service,
                                                       std::optional<QString> account, bool strict);
    QCoro::Task<bool> verifyKeychainItem(QString service, QString account, QString accessToken,
                                         qint64 newExpiryMilliseconds);
    bool isWriteBackKillSwitchOn(const QString& folder, base::Instant now);
    void recordWriteBackAttempt(bool success, const QString& folderKey, const QString& service,
                                const QString& step, base::Instant now);

    system::SecretStore& m_secrets;   // owned by the application
    base::Preferences& m_preferences; // owned by the application
    const QString m_home;
    std::optional<ClaudeCredentials> m_cachedCredentials;
    std::optional<ClaudeCredentials> m_storedAppCredentials;
    QHash<QString, int> m_failureStreaks; // by standardised folder path; not persisted
    bool m_removedOldKillSwitch = false;
};

} // namespace quillmere::providers::claude
