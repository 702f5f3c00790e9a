#pragma once

#include "base/Instant.h"
#include "base/SerialExecutor.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// Which of the tracked Claude accounts Claude Code's default configuration is signed in to,
// judged by the "oauthAccount" identity of the ".claude.json" files. Lives on the main thread;
// files are read on its own worker, and only when their size or date changed.
class ClaudeActiveAccountResolver : public QObject {
    Q_OBJECT

public:
    struct Identity {
        QString accountUuid;                     // never empty
        std::optional<QString> organizationUuid; // never empty when present

        bool operator==(const Identity&) const = default;
    };

    struct CachedIdentity {
        qint64 size = -1;
        base::Instant modified;
        std::optional<Identity> identity;

        bool operator==(const CachedIdentity&) const = default;
    };
    using Cache = QHash<QString, CachedIdentity>;

    // The two fields of an account this needs.
    struct AccountFolder {
        QString id;
        QString configDir;
    };

    struct PassResult {
        std::optional<QString> answer;
        Cache cache;
    };

    static constexpr double kMinimumInterval = 120.0;

    // `home` is the user's home folder: its .claude.json files describe the default folder.
    explicit ClaudeActiveAccountResolver(QString home, QObject* parent = nullptr);
    // The program's one resolver over the user's home, made on first use; the widget
    // publisher's pass drives it and the menu bar reads its answer.
    static ClaudeActiveAccountResolver& shared();

    const std::optional<QString>& inUseAccountID() const { return m_inUseAccountID; }

    // Starts a file pass unless one runs or one started less than 120 s before `now`. An empty
    // list clears the answer at once. The task may be dropped.
    QCoro::Task<> refresh(QList<AccountFolder> accounts, base::Instant now);

    // One file's identity; nullopt when unreadable, undecodable or without one. Any thread.
    static std::optional<Identity> readIdentity(const QString& path);
    // The file pass itself: blocking, touches only its arguments.
    static PassResult filePass(const QStringList& defaultPaths,
                               const QList<AccountFolder>& accounts, const Cache& oldCache);
    // Looks at one file, reusing `oldCache` when size and date are unchanged; records what it
    // saw in `newCache`. nullopt when the file or its date cannot be read.
    static std::optional<std::pair<std::optional<Identity>, base::Instant>>
    lookAt(const QString& path, const Cache& oldCache, Cache& newCache);

Q_SIGNALS:
    void inUseAccountIDChanged();

private:
    void setInUseAccountID(const std::optional<QString>& id);

    const QString m_home;
    std::optional<QString> m_inUseAccountID;
    std::optional<base::Instant> m_lastCheck;
    bool m_inFlight = false;
    Cache m_cache;
    base::SerialExecutor m_worker; // last: finishes its pass before the rest goes
};

} // namespace quillmere::providers::claude
