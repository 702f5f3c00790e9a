// The store's watch of its folder: the files another computer changes, taken up as they land.
#include "system/CloudFolderEntries.h"
#include "system/CloudKeyValueStore.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace quillmere::system {
namespace {

using cloudfolder::Entry;
using cloudfolder::fileNameForKey;
using cloudfolder::keyForFileName;
using cloudfolder::readEntry;

} // namespace

void CloudKeyValueStore::handlePathChanged(const QString& path)
{
    const QString folder = this->folder();
    if (folder.isEmpty()) {
        return;
    }
    if (path == folder) {
        QTimer::singleShot(0, this, &CloudKeyValueStore::synchronize);
        return;
    }
    const QFileInfo info(path);
    if (info.absolutePath() != folder || !keyForFileName(info.fileName())) {
        return;
    }
    // A sync tool writes many files at once: gather them into one announcement.
    if (m_pendingFiles.isEmpty()) {
        QTimer::singleShot(0, this, &CloudKeyValueStore::applyPendingFiles);
    }
    m_pendingFiles.insert(info.fileName());
}

void CloudKeyValueStore::applyPendingFiles()
{
    const QSet<QString> names = std::exchange(m_pendingFiles, {});
    QStringList changedKeys;
    QSet<QString> vanished;
    bool overflows = false;
    {
        // Files are read under the lock so that a write from another thread cannot slip in
        // between reading a file and updating its value.
        QMutexLocker lock(&m_mutex);
        // Entries vanishing with their folder (deleted whole, unmounted) are not removals by
        // another computer: the folder's own event follows and keeps what is held.
        if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir()) {
            return;
        }
        PassedOver passedOver = m_passedOver;
        Unreadable unreadable = m_unreadable;
        for (const QString& name : names) {
            const QString key = *keyForFileName(name);
            const bool own = m_ownKeys.contains(key);
            const QString path = m_folder + QLatin1Char('/') + name;
            if (!own && !m_limits.reads(key)) {
                passedOver.insert(key, CloudEntryLimits::PassOver::Unread);
                unreadable.remove(path);
                continue;
            }
            // Our own entries are held to the quota as written, whatever their kind's size.
            const qint64 fileBytes =
                own ? CloudEntryLimits::fileBytesFor(CloudEntryLimits::kMaximumComputerBytes)
                    : m_limits.maximumFileBytes(key);
            // A link's size is its target's: the read passes it over as unreadable instead.
            const QFileInfo info(path);
            const qint64 size = info.isSymLink() ? 0 : info.size();
            Entry entry;
            if (size <= fileBytes) {
                entry = readEntry(path, fileBytes);
                ++m_filesRead;
            }
            const bool tooLarge =
                size > fileBytes || (!own && entry.state == Entry::State::Present &&
                                     cloudValueSize(entry.value) > m_limits.maximumValueBytes(key));
            if (tooLarge) {
                // A value too large to keep replaces the one held all the same.
                passedOver.insert(key, CloudEntryLimits::PassOver::OverSize);
                entry = Entry{};
            } else {
                passedOver.remove(key);
            }
            if (entry.state == Entry::State::Unreadable) {
                unreadable.insert(path, entry.reason);
            } else {
                unreadable.remove(path);
            }
            const bool isPresent = entry.state == Entry::State::Present;
            const auto held = m_values.constFind(key);
            const bool isHeld = held != m_values.cend();
            if (entry.state == Entry::State::Unreadable || (!isPresent && !isHeld)) {
                continue;
            }
            if (!isPresent && !tooLarge) {
                vanished.insert(key); // a removal only if the folder stays
                continue;
            }
            m_vanished.remove(key);
            if (isPresent && isHeld && held.value() == entry.value) {
                continue; // our own write, or a rewrite of the same value
            }
            m_stamps.remove(key);
            if (isHeld) {
                m_values.erase(held);
            }
            if (isPresent) {
                m_values.insert(key, entry.value);
            }
            m_ownKeys.remove(key); // another computer's value now
            changedKeys.append(key);
        }
        notePassedOver(passedOver);
        noteUnreadable(unreadable);
        overflows = !fitsLimits();
    }
    if (!vanished.isEmpty()) {
        m_vanished.unite(vanished);
        if (!m_removalCheck->isActive()) {
            m_removalCheck->start();
        }
    }
    if (!changedKeys.isEmpty()) {
        changedKeys.sort();
        Q_EMIT changedExternally(Change{ChangeReason::ServerChange, changedKeys});
    }
    // A read of the whole folder keeps the newest entries that fit.
    if (overflows) {
        QTimer::singleShot(0, this, &CloudKeyValueStore::synchronize);
    }
}

void CloudKeyValueStore::applyVanished()
{
    const QSet<QString> keys = std::exchange(m_vanished, {});
    QStringList changedKeys;
    {
        QMutexLocker lock(&m_mutex);
        // A folder gone or replaced since is taken up by synchronize(), which keeps or drops
        // these values as it does for the folder's other entries.
        if (m_folder.isEmpty() || m_away ||
            cloudfolder::folderIdentity(m_folder) != m_folderIdentity) {
            return;
        }
        for (const QString& key : keys) {
            const auto held = m_values.constFind(key);
            // Back since (its own event reads it), or removed here meanwhile.
            if (held == m_values.cend() ||
                QFileInfo::exists(m_folder + QLatin1Char('/') + fileNameForKey(key))) {
                continue;
            }
            m_values.erase(held);
            m_stamps.remove(key);
            m_ownKeys.remove(key);
            changedKeys.append(key);
        }
    }
    if (!changedKeys.isEmpty()) {
        changedKeys.sort();
        Q_EMIT changedExternally(Change{ChangeReason::ServerChange, changedKeys});
    }
}

} // namespace quillmere::system
