#pragma once

#include "system/CloudKeyValueStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::sync {

// When a service that exchanges records through the sync folder runs, and what of the store's
// notices reaches it. The service is on while its switch (a Boolean preference) is on and a sync
// folder is chosen; another sync folder, or none, ends the run and starts a new one from
// nothing. A chosen folder that cannot be used for a while (gone, read-only, a write refused) is
// not a folder turned off: the run goes on with what the service read, its writes wait, and
// resumed() says when the folder can be written again, or when it came back or was replaced
// while it could be written (what the service wrote may be gone with it). While on, the store's
// notices reach the service filtered to its keys; a notice that names no keys and a write refused
// for the quota are passed on as such, and the service says what they mean. A notice of a folder
// change adds nothing to the restart and is dropped.
//
// Nothing happens before the first update(); from then on the switch, the store's folder and
// whether it can be used are followed. Main thread. `store` and `preferences` must outlive
// this object.
class SyncFolderActivation : public QObject {
    Q_OBJECT

public:
    struct Rules {
        QString switchKey;
        bool switchDefault = false; // what an unset switch means
        // Whether a key of the store is the service's; unset, every key is.
        std::function<bool(const QString& key)> ownsKey;
    };

    SyncFolderActivation(system::CloudKeyValueStore& store, base::Preferences& preferences,
                         Rules rules, QObject* parent = nullptr);

    // A rule for keys that begin with `prefix`.
    static std::function<bool(const QString& key)> keysStartingWith(QString prefix);

    // Turns the service on or off to match the switch and the store; the first call also starts
    // following them.
    void update();
    bool isActive() const { return m_isActive; }
    bool isSwitchOn() const;
    // On, with the chosen folder not there: what the service holds is from before it went.
    bool isFolderAway() const;

Q_SIGNALS:
    // The service starts from nothing: read the store, install what it needs.
    void activated();
    // The service forgets what it read; sent before a restart's activated().
    void deactivated();
    // While on: another computer changed these keys of the service's (never empty).
    void keysChanged(const QStringList& keys);
    // While on: a change that names no keys.
    void keylessChange();
    // While on: a write was refused for the store's quota.
    void quotaRefused();
    // While on: the folder went away or came back, or can no longer or can again be written.
    void folderStateChanged();
    // While on: the folder can be written again after a time it could not (also after a start
    // while it could not), or it came back or was replaced: read it again whole and write what
    // waits and what this computer keeps there.
    void resumed();

private:
    void handleChange(const system::CloudKeyValueStore::Change& change);
    void handleFolderState();

    system::CloudKeyValueStore& m_store;
    base::Preferences& m_preferences;
    const Rules m_rules;
    bool m_following = false;
    bool m_isActive = false;
    QString m_activeFolder; // the folder of the current run
    // The folder when last looked at, while on: whether it could be written, whether it was gone.
    bool m_writable = false;
    bool m_away = false;
    quint64 m_returns = 0; // the store's returns() when last looked at

    bool m_updating = false;
    bool m_updateAgain = false; // an update asked for while one ran
};

} // namespace quillmere::sync
