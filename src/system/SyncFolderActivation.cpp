#include "system/SyncFolderActivation.h"

#include "base/Preferences.h"

#include <utility>

namespace quillmere::sync {

using Reason = system::CloudKeyValueStore::ChangeReason;

SyncFolderActivation::SyncFolderActivation(system::CloudKeyValueStore& store,
                                           base::Preferences& preferences, Rules rules,
                                           QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_preferences(preferences)
    , m_rules(std::move(rules))
{
}

std::function<bool(const QString& key)> SyncFolderActivation::keysStartingWith(QString prefix)
{
    return [prefix = std::move(prefix)](const QString& key) { return key.startsWith(prefix); };
}

bool SyncFolderActivation::isSwitchOn() const
{
    return m_preferences.boolValue(m_rules.switchKey).value_or(m_rules.switchDefault);
}

void SyncFolderActivation::update()
{
    if (!m_following) {
        m_following = true;
        connect(&m_store, &system::CloudKeyValueStore::availableChanged, this,
                &SyncFolderActivation::handleFolderState);
        connect(&m_store, &system::CloudKeyValueStore::awayChanged, this,
                &SyncFolderActivation::handleFolderState);
        connect(&m_store, &system::CloudKeyValueStore::returned, this,
                &SyncFolderActivation::handleFolderState);
        connect(&m_store, &system::CloudKeyValueStore::folderChanged, this,
                &SyncFolderActivation::update);
        connect(&m_store, &system::CloudKeyValueStore::changedExternally, this,
                &SyncFolderActivation::handleChange);
        connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
            if (key == m_rules.switchKey) {
                update();
            }
        });
    }
    // A service starting or stopping may touch the store (a synchronise that finds the folder
    // gone): the update that asks for comes after the one under way.
    if (m_updating) {
        m_updateAgain = true;
        return;
    }
    m_updating = true;
    do {
        m_updateAgain = false;
        const QString folder = m_store.folder();
        const bool wanted = isSwitchOn() && !folder.isEmpty();
        // Another folder is another identity: nothing read from the old one may stay.
        if (m_isActive && (!wanted || folder != m_activeFolder)) {
            m_isActive = false;
            Q_EMIT deactivated();
        }
        if (!m_isActive && wanted) {
            m_isActive = true;
            m_activeFolder = folder;
            m_writable = m_store.isAvailable();
            m_away = m_store.isAway();
            m_returns = m_store.returns();
            Q_EMIT activated();
        }
    } while (m_updateAgain);
    m_updating = false;
}

bool SyncFolderActivation::isFolderAway() const
{
    return m_isActive && m_store.isAway();
}

void SyncFolderActivation::handleFolderState()
{
    update();
    if (!m_isActive) {
        return;
    }
    const bool writable = m_store.isAvailable();
    const bool away = m_store.isAway();
    const quint64 returns = m_store.returns();
    if (writable == m_writable && away == m_away && returns == m_returns) {
        return; // the store tells one change in up to three signals
    }
    const bool cameBack = writable && (!m_writable || returns != m_returns);
    const bool stateChanged = writable != m_writable || away != m_away;
    m_writable = writable;
    m_away = away;
    m_returns = returns;
    if (stateChanged) {
        Q_EMIT folderStateChanged();
    }
    if (cameBack) {
        Q_EMIT resumed();
    }
}

void SyncFolderActivation::handleChange(const system::CloudKeyValueStore::Change& change)
{
    if (!m_isActive) {
        return;
    }
    switch (change.reason) {
    case Reason::QuotaViolation:
        Q_EMIT quotaRefused();
        return;
    case Reason::InitialSync:
    case Reason::AccountChange:
        return; // the new folder was read whole when the run restarted on it
    case Reason::ServerChange:
        break;
    }
    if (change.changedKeys.isEmpty()) {
        Q_EMIT keylessChange();
        return;
    }
    QStringList keys;
    for (const QString& key : change.changedKeys) {
        if (!m_rules.ownsKey || m_rules.ownsKey(key)) {
            keys.append(key);
        }
    }
    if (!keys.isEmpty()) {
        Q_EMIT keysChanged(keys);
    }
}

} // namespace quillmere::sync
