#pragma once

#include "providers/codex/CodexWebCredentials.h"

#include <QCoroTask>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::system {
class SecretStore;
}

namespace quillmere::providers::codex {

// Keeps the primary Codex account's ChatGPT web credentials between runs, as one keyring item
// of our own holding the record's compact JSON. A "codex-credentials.json" left in the support
// folder by an older version is moved into the item once. Every load reads the keyring; the
// last loaded record stays in cachedCredentials(), unless remember() or deleteCredentials() ran
// while the load waited for the keyring: its answer is then older than what they left, which
// stays and is what the load returns. A failed read is reported on the console
// (never with a token) once, and again only when its reason changes or after a read that
// worked; failures are otherwise swallowed. Main thread; the application makes one and keeps it.
class CodexKeychainService {
public:
    static constexpr QLatin1StringView kService{"Quillmere"};
    static constexpr QLatin1StringView kAccount{"codex-credentials"};

    // `secrets` must outlive the service. `legacyFile` is the old credential file's path.
    CodexKeychainService(system::SecretStore& secrets, QString legacyFile);

    // The default path of the old credential file, in the support folder.
    static QString defaultLegacyFile();

    const std::optional<CodexWebCredentials>& cachedCredentials() const
    {
        return m_cachedCredentials;
    }

    // Takes `credentials` as the last known record, before or without saving them.
    void remember(const CodexWebCredentials& credentials)
    {
        m_cachedCredentials = credentials;
        ++m_revision;
    }

    // The stored record; none when there is none or it cannot be read (the item or file is
    // then left as it is).
    QCoro::Task<std::optional<CodexWebCredentials>> loadCredentials();
    // False when the keyring refused it; an item that existed keeps its old record then.
    QCoro::Task<bool> saveCredentials(CodexWebCredentials credentials);
    // Removes the item and the old file and clears cachedCredentials(); failures are ignored.
    QCoro::Task<> deleteCredentials();

private:
    // What a load hands back when remember() or deleteCredentials() ran while it waited.
    std::optional<CodexWebCredentials> kept() const;
    // Prints the console line unless it said the same last time.
    void reportReadFailure(const QString& reason);

    system::SecretStore& m_secrets;
    const QString m_legacyFile;
    std::optional<CodexWebCredentials> m_cachedCredentials;
    // Counts what remember() and deleteCredentials() did, so a load can tell that its answer is
    // older than the record in memory.
    quint64 m_revision = 0;
    // The reason the last load failed; none after a load that did not.
    std::optional<QString> m_lastReadFailure;
};

} // namespace quillmere::providers::codex
