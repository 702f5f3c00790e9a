#include "system/CloudKeyValueStore.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "base/ShortenedWaits.h"
#include "base/StorageNotice.h"
#include "system/CloudFolderEntries.h"
#include "system/FileWatcher.h"
#include "system/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace quillmere::system {

static_assert(CloudKeyValueStore::kMaximumBytes == CloudEntryLimits::kMaximumComputerBytes &&
              CloudKeyValueStore::kMaximumKeys == CloudEntryLimits::kMaximumComputerKeys);

namespace {

using cloudfolder::Entry;
using cloudfolder::fileNameForKey;
using cloudfolder::isValidKey;
using cloudfolder::keyForFileName;
using cloudfolder::newestFirst;
using cloudfolder::readEntry;

qint64 entrySize(const QString& key, const CloudValue& value)
{
    return key.toUtf8().size() + cloudValueSize(value);
}

// Counts a stretch in which the store tells its listeners of a look or of a failed write.
class Telling {
public:
    explicit Telling(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~Telling() { --m_depth; }
    Telling(const Telling&) = delete;
    Telling& operator=(const Telling&) = delete;

private:
    int& m_depth;
};

bool isFinite(const CloudValue& value)
{
    if (const double* number = std::get_if<double>(&value)) {
        return std::isfinite(*number);
    }
    if (const base::Instant* instant = std::get_if<base::Instant>(&value)) {
        return instant->isFinite();
    }
    return true;
}

} // namespace

CloudKeyValueStore::CloudKeyValueStore(QObject* parent)
    : QObject(parent)
    , m_watcher(new FileWatcher(this))
    , m_returnCheck(new QTimer(this))
    , m_removalCheck(new QTimer(this))
{
    connect(m_watcher, &FileWatcher::changed, this, &CloudKeyValueStore::handlePathChanged);
    m_returnCheck->setInterval(
        static_cast<int>(base::shortenedForTests(kReturnCheckSeconds) * 1000));
    connect(m_returnCheck, &QTimer::timeout, this, &CloudKeyValueStore::synchronize);
    m_removalCheck->setSingleShot(true);
    m_removalCheck->setInterval(static_cast<int>(kRemovalSettleSeconds * 1000));
    connect(m_removalCheck, &QTimer::timeout, this, &CloudKeyValueStore::applyVanished);
}

CloudKeyValueStore::~CloudKeyValueStore() = default;

CloudKeyValueStore& CloudKeyValueStore::shared()
{
    static CloudKeyValueStore* const store = [] {
        auto* created = new CloudKeyValueStore(QCoreApplication::instance());
        base::Preferences& preferences = base::Preferences::shared();
        const auto follow = [created, &preferences] {
            created->setFolder(preferences.string(kSyncFolderPreference).value_or(QString()));
        };
        connect(&preferences, &base::Preferences::changed, created, [follow](const QString& key) {
            if (key == kSyncFolderPreference) {
                follow();
            }
        });
        follow();
        return created;
    }();
    return *store;
}

void CloudKeyValueStore::setFolder(const QString& folder)
{
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    if (clean == this->folder()) {
        if (!clean.isEmpty()) {
            synchronize();
        }
        return;
    }
    QStringList changedKeys;
    bool hadFolder = false;
    bool present = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_folder.isEmpty()) {
            m_watcher->removePath(m_folder);
        }
        hadFolder = !m_folder.isEmpty();
        // What failed to save in the old folder is nothing to mend any more.
        if (hadFolder) {
            base::StorageNotice::shared().forgetFolder(m_folder);
        }
        if (!clean.isEmpty()) {
            base::StorageNotice::shared().nameFolder(
                clean, QStringLiteral("to the sync folder \u201c%1\u201d")
                           .arg(QDir::toNativeSeparators(clean)));
        }
        m_folder = clean;
        m_stamps.clear();
        m_ownKeys.clear();
        present = !clean.isEmpty() && QDir::isAbsolutePath(clean) && QFileInfo(clean).isDir();
        m_folderIdentity = present ? cloudfolder::folderIdentity(clean) : std::nullopt;
        const Values values = present ? readFolder(clean, {}) : Values{};
        // Keys that only vanish with the old folder are not announced: a new, empty folder
        // must not read as every key deleted by another computer.
        for (const QString& key : replaceValues(values)) {
            if (values.contains(key)) {
                changedKeys.append(key);
            }
        }
    }
    m_vanished.clear();
    m_removalCheck->stop();
    if (!clean.isEmpty()) {
        const base::Status watching = m_watcher->addFolder(clean);
        if (!watching) {
            qCWarning(lcSystem) << watching.message();
        }
    }
    setState(!clean.isEmpty() && isUsableFolder(clean), !clean.isEmpty() && !present);
    Q_EMIT folderChanged();
    if (!changedKeys.isEmpty()) {
        Q_EMIT changedExternally(Change{
            hadFolder ? ChangeReason::AccountChange : ChangeReason::InitialSync, changedKeys});
    }
}

QString CloudKeyValueStore::folder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

bool CloudKeyValueStore::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

bool CloudKeyValueStore::isAway() const
{
    QMutexLocker lock(&m_mutex);
    return m_away;
}

quint64 CloudKeyValueStore::returns() const
{
    QMutexLocker lock(&m_mutex);
    return m_returns;
}

void CloudKeyValueStore::setReturnCheckSeconds(double seconds)
{
    m_returnCheck->setInterval(static_cast<int>(seconds * 1000));
}

void CloudKeyValueStore::setRemovalSettleSeconds(double seconds)
{
    m_removalCheck->setInterval(static_cast<int>(seconds * 1000));
    if (m_removalCheck->isActive()) {
        m_removalCheck->start();
    }
}

void CloudKeyValueStore::setSettledSeconds(double seconds)
{
    QMutexLocker lock(&m_mutex);
    m_settledSeconds = seconds;
}

qint64 CloudKeyValueStore::filesRead() const
{
    QMutexLocker lock(&m_mutex);
    return m_filesRead;
}

bool CloudKeyValueStore::synchronize()
{
    // A listener that looks while it hears of a look or of a failed write must not lift the
    // failure: its write failing again would bring it back here without end.
    const bool liftsFailure = m_telling == 0;
    const Telling telling(m_telling);
    QStringList changedKeys;
    bool usable = false;
    bool present = false;
    bool cameBack = false;
    bool replaced = false;
    bool wasAway = false;
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
        if (liftsFailure) {
            m_writeFailed = false; // tried again by the writers that hear the folder is usable
        }
        // A folder that went away (an unmounted drive) keeps the values held: announcing every
        // key as removed would make readers drop their own copies.
        const std::optional<cloudfolder::FolderIdentity> identity =
            m_folder.isEmpty() ? std::nullopt : cloudfolder::folderIdentity(m_folder);
        present = identity.has_value();
        usable = present && !m_writeFailed && isUsableFolder(m_folder);
        wasAway = m_away;
        // Another folder in its place (removed and made again before the store looked, or
        // replaced by a sync tool) is taken up as one that came back.
        replaced = present && !m_away && identity != m_folderIdentity;
        cameBack = (m_away && present) || replaced;
        if (cameBack) {
            ++m_returns;
        }
        if (present) {
            m_folderIdentity = identity;
            const Values values = readFolder(m_folder, m_values);
            // A folder back from away is taken up as when it is chosen: what vanished with it
            // is not another computer's removal.
            for (const QString& key : replaceValues(values)) {
                if (!cameBack || values.contains(key)) {
                    changedKeys.append(key);
                }
            }
        }
        // Writable before the change is heard, so listeners may answer it by writing.
        if (usable && !m_available) {
            m_available = true;
        }
    }
    if (!present || cameBack) {
        // What vanished with the folder was no removal by another computer.
        m_vanished.clear();
        m_removalCheck->stop();
    }
    if (!folder.isEmpty() && (wasAway != !present || replaced)) {
        // The watch follows the folder's going and coming; a return seen only by a check (the
        // parent went too) gets its watch here.
        const base::Status watching = m_watcher->addFolder(folder);
        if (!watching) {
            qCWarning(lcSystem) << watching.message();
        }
        qCInfo(lcSystem) << (present ? "sync folder: back again"
                                     : "sync folder: gone; its values stay until it is back");
    }
    if (!changedKeys.isEmpty()) {
        Q_EMIT changedExternally(Change{ChangeReason::ServerChange, changedKeys});
    }
    {
        // A listener's write may have failed meanwhile.
        QMutexLocker lock(&m_mutex);
        usable = usable && !m_writeFailed;
    }
    setState(usable, !folder.isEmpty() && !present);
    if (cameBack) {
        Q_EMIT returned();
    }
    return isAvailable();
}

std::optional<CloudValue> CloudKeyValueStore::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_values.constFind(key);
    return found == m_values.cend() ? std::nullopt : std::optional<CloudValue>(found.value());
}

QMap<QString, CloudValue> CloudKeyValueStore::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

base::Status CloudKeyValueStore::setValue(const QString& key, const CloudValue& value)
{
    QMutexLocker lock(&m_mutex);
    if (m_folder.isEmpty()) {
        return base::Status::failure(
            QStringLiteral("No sync folder is chosen, so \"%1\" was not stored.").arg(key));
    }
    if (!m_available) {
        return base::Status::failure(
            QStringLiteral("The sync folder \"%1\" cannot be written.").arg(m_folder));
    }
    const base::Status valid = checkEntry(key, value);
    if (!valid) {
        return valid;
    }
    const base::Status allowed = checkQuota(key, value);
    if (!allowed) {
        const bool announce = isQuotaNoticeDue();
        lock.unlock();
        if (announce) {
            announceQuotaViolation();
        }
        return allowed;
    }
    const auto previous = m_values.constFind(key);
    if (previous != m_values.cend() && previous.value() == value) {
        return base::Status::success();
    }
    const QString path = m_folder + QLatin1Char('/') + fileNameForKey(key);
    const QByteArray bytes = base::json::compact(cloudValueToJson(value));
    const base::Status written = writeIntoFolder(lock, [&path, &bytes] {
        return base::writeFileAtomically(path, bytes, base::MissingFolders::refuse);
    });
    if (!written) {
        return written;
    }
    m_values.insert(key, value);
    m_ownKeys.insert(key);
    m_stamps.remove(key);
    m_quotaNotice.reset();
    return base::Status::success();
}

base::Status CloudKeyValueStore::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    const auto previous = m_values.constFind(key);
    if (previous == m_values.cend()) {
        return base::Status::success();
    }
    if (!m_available) {
        return base::Status::failure(
            QStringLiteral("The sync folder \"%1\" cannot be written.").arg(m_folder));
    }
    const QString path = m_folder + QLatin1Char('/') + fileNameForKey(key);
    const base::Status removed = writeIntoFolder(lock, [&path, &key] {
        if (QFile::remove(path) || !QFileInfo::exists(path)) {
            return base::Status::success();
        }
        return base::Status::failure(
            QStringLiteral("\"%1\" could not be removed from the sync folder.").arg(key));
    });
    if (!removed) {
        return removed;
    }
    m_values.erase(previous);
    m_ownKeys.remove(key);
    m_stamps.remove(key);
    return base::Status::success();
}

CloudKeyValueStore::Values CloudKeyValueStore::readFolder(const QString& folder, const Values& held)
{
    Values values;
    QHash<QString, FileStamp> stamps;
    PassedOver passedOver;
    Unreadable unreadable;
    CloudEntryLimits::Tally tally(m_limits);
    for (const QFileInfo& file : newestFirst(folder)) {
        const std::optional<QString> key = keyForFileName(file.fileName());
        if (!key) {
            continue;
        }
        // This store's own entries are held to its quota as it writes them.
        const bool own = m_ownKeys.contains(*key);
        if (!own && !m_limits.reads(*key)) {
            passedOver.insert(*key, CloudEntryLimits::PassOver::Unread);
            continue;
        }
        // A link's size is its target's: the read below passes it over as unreadable instead.
        if (!own && !file.isSymLink() && file.size() > m_limits.maximumFileBytes(*key)) {
            passedOver.insert(*key, CloudEntryLimits::PassOver::OverSize);
            continue;
        }
        const QString path = file.filePath();
        // Stamped before reading: a write after this stamp changes it, so nothing is missed.
        const std::optional<FileStamp> stamp = settledStamp(path);
        const auto known = m_stamps.constFind(*key);
        const auto kept = held.constFind(*key);
        std::optional<CloudValue> value;
        bool stamped = false;
        if (stamp && known != m_stamps.cend() && *known == *stamp && kept != held.cend()) {
            value = kept.value();
            stamped = true;
        } else {
            Entry entry = readEntry(path, m_limits.maximumFileBytes(*key));
            ++m_filesRead;
            if (entry.state == Entry::State::Present) {
                value = std::move(entry.value);
                stamped = stamp.has_value();
            } else if (entry.state == Entry::State::Unreadable) {
                unreadable.insert(path, entry.reason);
                if (kept != held.cend()) {
                    value = kept.value();
                }
            }
        }
        if (!value) {
            continue;
        }
        if (const std::optional<CloudEntryLimits::PassOver> reason =
                passOverReason(*key, *value, tally)) {
            passedOver.insert(*key, *reason);
            continue;
        }
        values.insert(*key, std::move(*value));
        if (stamped) {
            stamps.insert(*key, *stamp);
        }
    }
    m_stamps = std::move(stamps);
    notePassedOver(passedOver);
    noteUnreadable(unreadable);
    return values;
}

std::optional<CloudEntryLimits::PassOver>
CloudKeyValueStore::passOverReason(const QString& key, const CloudValue& value,
                                   CloudEntryLimits::Tally& tally) const
{
    if (m_ownKeys.contains(key)) {
        return std::nullopt; // held to the store's quota when written
    }
    if (cloudValueSize(value) > m_limits.maximumValueBytes(key)) {
        return CloudEntryLimits::PassOver::OverSize;
    }
    return tally.admit(key, entrySize(key, value));
}

void CloudKeyValueStore::notePassedOver(const PassedOver& passedOver)
{
    if (passedOver == m_passedOver) {
        return;
    }
    m_passedOver = passedOver;
    if (!m_passedOver.isEmpty()) {
        qCWarning(lcSystem).noquote() << QStringLiteral("sync folder: entries not kept: %1")
                                             .arg(CloudEntryLimits::summary(m_passedOver));
    }
}

void CloudKeyValueStore::noteUnreadable(const Unreadable& unreadable)
{
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        const auto said = m_unreadable.constFind(it.key());
        if (said == m_unreadable.cend() || said.value() != it.value()) {
            qCWarning(lcSystem) << "sync folder entry unreadable:" << it.key() << it.value();
        }
    }
    m_unreadable = unreadable;
}

void CloudKeyValueStore::setReadingRules(const QList<CloudReadingRule>& rules)
{
    {
        QMutexLocker lock(&m_mutex);
        m_limits = CloudEntryLimits(rules);
    }
    synchronize();
}

std::optional<CloudKeyValueStore::FileStamp>
CloudKeyValueStore::settledStamp(const QString& path) const
{
    // The entry itself: a link is never read, so it is never known by a stamp either.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 latest = std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
    if (nanoseconds(now) - latest < static_cast<qint64>(m_settledSeconds * 1e9)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
                     nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

bool CloudKeyValueStore::isUsableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return QDir::isAbsolutePath(folder) && info.isDir() && info.isWritable();
}

bool CloudKeyValueStore::fitsLimits() const
{
    CloudEntryLimits::Tally tally(m_limits);
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (passOverReason(it.key(), it.value(), tally)) {
            return false;
        }
    }
    return true;
}

QStringList CloudKeyValueStore::replaceValues(const Values& values)
{
    QStringList changedKeys;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto held = m_values.constFind(it.key());
        if (held == m_values.cend() || !(held.value() == it.value())) {
            changedKeys.append(it.key());
        }
    }
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (!values.contains(it.key())) {
            changedKeys.append(it.key());
        }
    }
    m_values = values;
    for (const QString& key : changedKeys) {
        m_ownKeys.remove(key); // another computer's value now
    }
    changedKeys.sort();
    return changedKeys;
}

void CloudKeyValueStore::setState(bool available, bool away)
{
    bool availableFlipped = false;
    bool awayFlipped = false;
    {
        QMutexLocker lock(&m_mutex);
        availableFlipped = m_announcedAvailable != available;
        awayFlipped = m_away != away;
        m_available = available;
        m_announcedAvailable = available;
        m_away = away;
    }
    followReturn();
    if (availableFlipped) {
        Q_EMIT availableChanged(available);
    }
    if (awayFlipped) {
        Q_EMIT awayChanged(away);
    }
}

base::Status CloudKeyValueStore::writeIntoFolder(QMutexLocker<QMutex>& lock,
                                                 const std::function<base::Status()>& write)
{
    // A folder above the one read may have moved, taking it along without a word to its watch:
    // what is at the path now is not where the other computers read.
    if (cloudfolder::folderIdentity(m_folder) != m_folderIdentity) {
        const QString folder = m_folder;
        m_available = false;
        lock.unlock();
        QMetaObject::invokeMethod(this, [this] { synchronize(); });
        return base::Status::failure(
            QStringLiteral("The sync folder \"%1\" is not where it was chosen.").arg(folder));
    }
    base::Status written = write();
    if (written) {
        m_lastWriteFailure.clear();
        return written;
    }
    // Nothing tells when a folder made read-only, or a full disk, takes writes again: the next
    // look finds out, and the writers that hear of it then write what waits.
    m_available = false;
    m_writeFailed = true;
    const bool told = std::exchange(m_lastWriteFailure, written.message()) == written.message();
    lock.unlock();
    if (!told) {
        qCWarning(lcSystem).noquote()
            << QStringLiteral("sync folder: not written until it is looked at again: %1")
                   .arg(written.message());
    }
    // Writes may come from any thread; the announcement belongs to ours.
    QMetaObject::invokeMethod(this, [this] {
        const Telling telling(m_telling);
        setState(isAvailable(), isAway());
    });
    return written;
}

void CloudKeyValueStore::followReturn()
{
    const bool waiting = !folder().isEmpty() && !isAvailable();
    if (waiting && !m_returnCheck->isActive()) {
        m_returnCheck->start();
    } else if (!waiting) {
        m_returnCheck->stop();
    }
}

base::Status CloudKeyValueStore::checkEntry(const QString& key, const CloudValue& value)
{
    if (key.isEmpty()) {
        return base::Status::failure(
            QStringLiteral("A key of the sync folder store cannot be empty."));
    }
    if (!isValidKey(key)) {
        return base::Status::failure(QStringLiteral("The key \"%1\" is longer than %2 bytes.")
                                         .arg(key)
                                         .arg(kMaximumKeyBytes));
    }
    if (!isFinite(value)) {
        return base::Status::failure(
            QStringLiteral("The value for \"%1\" is not a finite number.").arg(key));
    }
    return base::Status::success();
}

base::Status CloudKeyValueStore::checkQuota(const QString& key, const CloudValue& value) const
{
    // Only the keys this store wrote count: another computer's entries, however large, must
    // not stop this one from writing its own.
    const bool isNew = !m_ownKeys.contains(key);
    if (isNew && m_ownKeys.size() >= kMaximumKeys) {
        return base::Status::failure(
            QStringLiteral("The sync folder store holds %1 keys already, so \"%2\" was not stored.")
                .arg(kMaximumKeys)
                .arg(key));
    }
    qint64 total = entrySize(key, value);
    for (const QString& own : m_ownKeys) {
        const auto held = m_values.constFind(own);
        if (own != key && held != m_values.cend()) {
            total += entrySize(own, held.value());
        }
    }
    if (total > kMaximumBytes) {
        return base::Status::failure(
            QStringLiteral("Storing \"%1\" would take the sync folder store past its limit of "
                           "%2 bytes.")
                .arg(key)
                .arg(kMaximumBytes));
    }
    return base::Status::success();
}

bool CloudKeyValueStore::isQuotaNoticeDue()
{
    // Listeners answer a violation by writing again: announced at once, then after a pause
    // that doubles up to an hour while writes keep being refused.
    if (m_quotaNotice && !m_quotaNotice->pause.hasExpired()) {
        return false;
    }
    const qint64 pause =
        m_quotaNotice ? std::min<qint64>(m_quotaNotice->pauseMs * 2, kLongestQuotaNoticePauseMs)
                      : kFirstQuotaNoticePauseMs;
    m_quotaNotice = QuotaNotice{QDeadlineTimer(pause), pause};
    return true;
}

void CloudKeyValueStore::announceQuotaViolation()
{
    // Writes may come from any thread; the announcement belongs to ours.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Q_EMIT changedExternally(Change{ChangeReason::QuotaViolation, {}});
        },
        Qt::QueuedConnection);
}

} // namespace quillmere::system
