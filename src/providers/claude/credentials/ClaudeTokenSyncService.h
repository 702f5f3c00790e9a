#pragma once

#include "base/DebouncedTask.h"
#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "system/CloudKeyValueStore.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::sync {
class SyncFolderActivation;
}

namespace quillmere::providers::claude {

// Shares this computer's Claude token accounting with the user's other computers through the
// sync-folder store, one record per computer ("QM.claude-tokens.v1.<machine id>"), and keeps
// theirs, per account key. Also knows each local Claude folder's account key and which other
// computers hold the very same login. Runs only while "QM.pro.iCloudDataSyncEnabled" is on and
// a sync folder is chosen; while that folder is away the other computers' records read before
// stay and isFolderAway() says so. Main thread.
class ClaudeTokenSyncService : public QObject {
    Q_OBJECT

public:
    static inline const QString kRecordPrefix = QStringLiteral("QM.claude-tokens.v1.");
    static inline const QString kEnabledKey = QStringLiteral("QM.pro.iCloudDataSyncEnabled");
    static constexpr double kFirstPushWait = 30.0;
    static constexpr double kPushSpacing = 900.0;

    // One Claude folder of this computer with its parse result.
    struct LocalAccount {
        QString folder;
        bool isPrimary = false;
        ParseResult result;
        QStringList loginMarks; // none for the primary account

        bool operator==(const LocalAccount&) const = default;
        // What decides whether a push is due: folder, token sums, list sizes and marks.
        QString signature() const;
    };

    struct FolderRequest {
        QString folder;
        bool isPrimary = false;
    };

    // What the service uses; empty members take the program's shared objects.
    struct Environment {
        system::CloudKeyValueStore* store = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
        base::Calendar calendar = base::Calendar();
        std::function<QString()> hostName; // default: sync::machineLabel()
        QString home;                      // default: the user's home folder
    };

    static ClaudeTokenSyncService& shared();
    explicit ClaudeTokenSyncService(Environment environment, QObject* parent = nullptr);
    ~ClaudeTokenSyncService() override;

    // Starts or stops the service to match the setting and the sync folder. Call any time.
    void start();
    // Takes the local accounts of a publisher pass; schedules a push when they changed.
    void publish(const QList<LocalAccount>& accounts);
    // Pushes a waiting push at once (at termination).
    void flushPending();

    // Other computers' records of the account of `folder`; empty while inactive.
    QList<ClaudeTokenSync::RemoteDevice> remotes(const QString& folder) const;
    QList<ClaudeTokenSync::RemoteDevice> remotesForAccountKey(const QString& accountKey) const;
    // Names of other computers signed in with the same login as `folder`.
    QStringList sharedLoginPeers(const QString& folder) const;
    // Asks for the account keys of folders not known or being resolved yet; they arrive in
    // accountKeyByFolder().
    void resolveAccountKeys(const QList<FolderRequest>& folders);

    bool isActive() const;
    // Running, with the sync folder gone: the other computers' records are from before it went.
    bool isFolderAway() const;
    const QMap<QString, QList<ClaudeTokenSync::RemoteDevice>>& remotesByAccount() const
    {
        return m_remotesByAccount;
    }
    const QMap<QString, QString>& accountKeyByFolder() const { return m_accountKeyByFolder; }
    const QMap<QString, QStringList>& sharedLoginPeersByFolder() const
    {
        return m_sharedLoginPeersByFolder;
    }
    std::optional<base::Instant> lastPushAt() const { return m_lastPushAt; }
    bool hasPushWaiting() const { return m_pushTask.isWaiting(); }

    // "/a/./b/../c" → "/a/c": how folders are keyed.
    static QString folderKey(const QString& folder);

Q_SIGNALS:
    void isActiveChanged();
    void remotesByAccountChanged();
    void accountKeyByFolderChanged();
    void sharedLoginPeersByFolderChanged();

private:
    struct ResolutionItem {
        QString folderKey;
        QString folderName;
        QStringList candidates;
    };
    struct ResolvedKeys {
        ClaudeActiveAccountResolver::Cache newEntries;
        QMap<QString, QString> keys;
    };

    void activate();
    void deactivate();
    void reloadRemotes();
    void schedulePush();
    void pushPending();
    void push(const QList<LocalAccount>& accounts);
    void resolveIdentities(const QList<FolderRequest>& folders, std::function<void()> completion);
    QCoro::Task<> runResolution(QList<ResolutionItem> items, std::function<void()> completion);
    static ResolvedKeys resolveIdentity(const QList<ResolutionItem>& items,
                                        const ClaudeActiveAccountResolver::Cache& cache);
    void applyResolvedKeys(const ResolvedKeys& resolved);
    void refreshSharedLoginPeers();
    QString recordKey() const;

    Environment m_environment;
    sync::SyncFolderActivation* m_activation = nullptr; // child of this
    base::DebouncedTask m_pushTask;                     // calls pushPending()
    std::optional<base::Instant> m_lastPushAt;
    std::optional<QStringList> m_lastSignature;
    QList<LocalAccount> m_pending;
    ClaudeActiveAccountResolver::Cache m_identityCache;
    QSet<QString> m_resolving;
    QMap<QString, QList<ClaudeTokenSync::RemoteDevice>> m_remotesByAccount;
    QMap<QString, QString> m_accountKeyByFolder;
    QMap<QString, QStringList> m_sharedLoginPeersByFolder;
    base::SerialExecutor m_worker{QStringLiteral("ClaudeTokenSync")}; // identity files
};

} // namespace quillmere::providers::claude
