/*
 * Publishes the histories stored on this computer as one JSON record in a shared key-value store
 * and folds other computers' records into the local files. The activation object's signals drive
 * it: they start it, stop it or cause a pull. A local history change leads to a delayed push, and
 * so does a pull that altered files. The pull notes which account keys have no place here, and the
 * push reads that set when it chooses what to send. For that reason start and resume pull first
 * and push second.
 */
#include "history/DailyUsageHistorySyncService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "base/StorageNotice.h"
#include "core/ToolID.h"
#include "system/MachineIdentity.h"
#include "system/SyncFolderActivation.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillmere::history {
namespace {

Q_LOGGING_CATEGORY(lcDailyHistorySync, "quillmere.history.sync")

const QString kEnabledKey = QStringLiteral("QM.pro.iCloudDataSyncEnabled");
// Also the shortest delay schedulePush ever uses, so a burst of history changes has time to settle
// before the record is written.
constexpr double kFirstPushWait = 30.0;
// Spacing in seconds that schedulePush aims for after the last push. start, resume and
// flushPending call push directly and are not held to it.
constexpr double kPushSpacing = 900.0;
constexpr double kUntaggedRetryWait = 60.0;
constexpr int kMaxUntaggedRetries = 4;
// Tried in this order by encodeEnvelope, so the longest span that fits wins. A budget counts
// entries per measurement and per history: 182 can leave up to 364 entries in one history.
constexpr int kDayBudgets[] = {182, 150, 120, 90, 60, 30, 7};

// These two keys pass the slot checks of both pull and push even when the known slots don't list
// them. In a pull the account tag can still keep their days apart.
bool isPrimaryKey(const QString& key)
{
    return key == QLatin1String("claude") || key == QLatin1String("codex");
}

// The hyphen keeps the primary keys out: "claude" does not match, "claude-2" does.
bool isExtraAccountKey(const QString& key)
{
    return key.startsWith(QLatin1String("claude-")) || key.startsWith(QLatin1String("codex-"));
}

// Whether every piece of `text` between single hyphens is lower-case letters and digits, as
// Antigravity's model-family slugs are.
bool isSlug(QStringView text)
{
    // Once this has passed, a hyphen can only stand between two non-empty pieces: "a-b" goes on to
    // the character test, while "-a", "a-" and "a--b" stop here.
    if (text.isEmpty() || text.startsWith(u'-') || text.endsWith(u'-') || text.contains(u"--")) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == u'-' || c.isDigit() || (c.isLetter() && !c.isUpper());
    });
}

// Whether `key` has the form of a history one of the other tools keeps: the tool's own ("cursor",
// "gemini", "zai"), an added Cursor account's ("cursor-" and eight hex digits), or an Antigravity
// model family's ("antigravity-<family>", "-weekly" for its week). The last two name accounts
// and families without bound, so they count only where this computer keeps that history too:
// a computer in the sync folder cannot make this one keep files of its choosing.
bool isOtherToolKey(const QString& key, const QString& folder)
{
    // A tool's own key needs no file on disk, so its history can arrive here before this computer
    // has recorded any.
    if (core::toolIDFromRaw(key)) {
        return true;
    }
    static const QRegularExpression kCursorAccount(QStringLiteral("^cursor-[0-9a-f]{8}$"));
    const QLatin1StringView antigravity("antigravity-");
    // "cursor-12ab34cd" fits the first form; "cursor-12ab" is too short and "cursor-12AB34CD" has
    // capitals, so neither does.
    const bool openEnded =
        kCursorAccount.match(key).hasMatch() ||
        (key.startsWith(antigravity) && isSlug(QStringView(key).mid(antigravity.size())));
    // The file name is built only after the key has matched one of the two forms, since && stops
    // at the first false.
    return openEnded && QFileInfo(QDir(folder).filePath(DailyUsageHistory::fileName(key))).isFile();
}

// Keeps the last `days` entries of each measurement separately, so a history with many entries of
// one kind cannot push the other kind out of the record.
QList<DailyUsageEntry> latestDays(const QList<DailyUsageEntry>& entries, int days)
{
    QList<DailyUsageEntry> kept;
    for (const DailyUsageMeasurement measurement :
         {DailyUsageMeasurement::SessionWindows, DailyUsageMeasurement::QuotaContribution}) {
        QList<DailyUsageEntry> group;
        for (const DailyUsageEntry& entry : entries) {
            if (entry.measurement == measurement) {
                group.append(entry);
            }
        }
        // The tail of the group is what survives below, so the group has to be in ascending date
        // order first.
        std::stable_sort(group.begin(), group.end(),
                         [](const auto& a, const auto& b) { return a.date < b.date; });
        // With 200 entries and a budget of 182 this starts at index 18. With 20 entries the
        // difference is negative, and the 0 keeps them all.
        kept += group.mid(std::max<qsizetype>(0, group.size() - days));
    }
    // The groups were appended one after the other, so the combined list needs the history's usual
    // order again.
    std::stable_sort(kept.begin(), kept.end(), DailyUsageHistory::entryOrder);
    return kept;
}

// Both ends count as valid; NaN and the infinities do not.
bool isPercent(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 100.0;
}

// Whether a day another computer sent could be one of ours: its percents lie in 0…100 and
// its date parses and is not after tomorrow (a computer a time zone ahead may be there).
bool isPlausibleDay(const DailyUsageEntry& entry, const QString& latestDay,
                    const base::Calendar& calendar)
{
    if (!calendar.dateFromDayKey(entry.date) || entry.date > latestDay) {
        return false;
    }
    // completedUsage adds up over a day's sessions, so its ceiling grows with them: 3 sessions
    // allow up to 300. The max with 1 still allows 100 on a day that counts no session.
    bool plausible = isPercent(entry.peakPercent) && entry.sessionCount >= 0 &&
                     std::isfinite(entry.completedUsage) && entry.completedUsage >= 0.0 &&
                     entry.completedUsage <= 100.0 * std::max(1, entry.sessionCount) &&
                     (!entry.lastPercent || isPercent(*entry.lastPercent)) &&
                     (!entry.endedWeek || isPercent(entry.endedWeek->percent));
    // One bad stretch or reset rejects the whole day; nothing is cut out or clamped to make the
    // rest fit.
    for (const ObservedStretch& stretch : entry.stretches) {
        plausible = plausible && isPercent(stretch.endPercent) && isPercent(stretch.contribution) &&
                    (!stretch.beforeDrop || isPercent(*stretch.beforeDrop));
    }
    for (const AdditionalUsageReset& reset : entry.additionalResets) {
        plausible = plausible && isPercent(reset.previousPercent) && isPercent(reset.newPercent) &&
                    isPercent(reset.bankedPercent);
    }
    return plausible;
}

} // namespace

// Gives nullopt as soon as one history cannot be serialized, so a record is never written with a
// history silently left out.
std::optional<QByteArray> DailyUsageHistorySyncService::Envelope::toJsonBytes() const
{
    QJsonObject historiesJson;
    for (auto it = histories.cbegin(); it != histories.cend(); ++it) {
        const std::optional<QByteArray> entries = DailyUsageEntry::listToJson(it.value());
        if (!entries) {
            return std::nullopt;
        }
        // listToJson returns bytes; parsing them again nests the entries as a real JSON array,
        // which fromJsonBytes insists on.
        historiesJson.insert(it.key(), QJsonDocument::fromJson(*entries).array());
    }
    QJsonObject json{{QStringLiteral("schemaVersion"), schemaVersion},
                     {QStringLiteral("machineID"), machineID},
                     {QStringLiteral("writtenAt"), writtenAt.secondsSince2001()},
                     {QStringLiteral("histories"), historiesJson}};
    // An absent label or account map is left out of the object rather than written as null,
    // because fromJsonBytes accepts only a missing member or one of the right type.
    if (machineLabel) {
        json.insert(QStringLiteral("machineLabel"), *machineLabel);
    }
    if (accounts) {
        QJsonObject accountsJson;
        for (auto it = accounts->cbegin(); it != accounts->cend(); ++it) {
            accountsJson.insert(it.key(), it.value());
        }
        json.insert(QStringLiteral("accounts"), accountsJson);
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// Reads all or nothing: a missing required member, a wrong type or one unreadable history gives
// nullopt for the whole record. The schema version is only read here; pullAndMerge decides whether
// to accept it.
std::optional<DailyUsageHistorySyncService::Envelope>
DailyUsageHistorySyncService::Envelope::fromJsonBytes(const QByteArray& bytes)
{
    QJsonParseError error;
    // On a parse error or a top-level array, object() is empty, so the lookups below give
    // undefined values and the check after them rejects the record.
    const QJsonObject json = QJsonDocument::fromJson(bytes, &error).object();
    const QJsonValue version = json.value(QLatin1String("schemaVersion"));
    const QJsonValue machine = json.value(QLatin1String("machineID"));
    const QJsonValue written = json.value(QLatin1String("writtenAt"));
    const QJsonValue histories = json.value(QLatin1String("histories"));
    const QJsonValue label = json.value(QLatin1String("machineLabel"));
    const QJsonValue accounts = json.value(QLatin1String("accounts"));
    if (error.error != QJsonParseError::NoError || !version.isDouble() || !machine.isString() ||
        !written.isDouble() || !histories.isObject() ||
        !(label.isUndefined() || label.isString()) ||
        !(accounts.isUndefined() || accounts.isObject())) {
        return std::nullopt;
    }
    Envelope envelope;
    envelope.schemaVersion = version.toInteger();
    envelope.machineID = machine.toString();
    envelope.writtenAt = base::Instant::fromSecondsSince2001(written.toDouble());
    const QJsonObject historiesJson = histories.toObject();
    for (auto it = historiesJson.begin(); it != historiesJson.end(); ++it) {
        const auto entries = DailyUsageEntry::listFromJson(
            QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact));
        // toArray() turns any other type into an empty array, so without the isArray test a
        // malformed history would pass as one with no days.
        if (!it.value().isArray() || !entries) {
            return std::nullopt;
        }
        envelope.histories.insert(it.key(), *entries);
    }
    if (label.isString()) {
        envelope.machineLabel = label.toString();
    }
    // A missing map stays nullopt, and pullAndMerge then treats the record's histories as unnamed.
    if (accounts.isObject()) {
        QMap<QString, QString> map;
        const QJsonObject accountsJson = accounts.toObject();
        for (auto it = accountsJson.begin(); it != accountsJson.end(); ++it) {
            if (!it.value().isString()) {
                return std::nullopt;
            }
            map.insert(it.key(), it.value().toString());
        }
        envelope.accounts = map;
    }
    return envelope;
}

DailyUsageHistorySyncService& DailyUsageHistorySyncService::shared()
{
    // Built on the first call from an empty Environment, whose gaps the constructor fills with the
    // program's shared objects.
    static DailyUsageHistorySyncService service{Environment()};
    return service;
}

// The push task is built before the body has filled in the defaults, so its clock falls back on
// its own here. It reads m_environment, which therefore has to stay declared ahead of m_pushTask.
DailyUsageHistorySyncService::DailyUsageHistorySyncService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_pushTask(m_environment.clock ? *m_environment.clock : base::Clock::system(),
                 [this] { push(); })
{
    if (!m_environment.store) {
        m_environment.store = &system::CloudKeyValueStore::shared();
    }
    if (!m_environment.preferences) {
        m_environment.preferences = &base::Preferences::shared();
    }
    if (!m_environment.clock) {
        m_environment.clock = &base::Clock::system();
    }
    if (m_environment.folder.isEmpty()) {
        m_environment.folder = DailyUsageHistory::storageFolder();
    }
    if (!m_environment.hostName) {
        m_environment.hostName = [] { return sync::machineLabel(); };
    }
    // Until the application core replaces these, no key has an account tag and the local slots are
    // unknown. Unknown (nullopt) differs from an empty set: it turns the slot filters off, while
    // an empty set would leave out the added accounts.
    accountTags = [] { return QMap<QString, DailyUsageHistory::AccountTag>(); };
    localAccountSlots = [] { return std::optional<QSet<QString>>(); };
    // Dereferences the store and the preferences, so it has to come after their defaults are in
    // place.
    m_activation = new sync::SyncFolderActivation(
        *m_environment.store, *m_environment.preferences,
        {kEnabledKey, false, sync::SyncFolderActivation::keysStartingWith(kRecordPrefix)}, this);
    connect(m_activation, &sync::SyncFolderActivation::activated, this,
            &DailyUsageHistorySyncService::start);
    connect(m_activation, &sync::SyncFolderActivation::deactivated, this,
            &DailyUsageHistorySyncService::stop);
    connect(m_activation, &sync::SyncFolderActivation::keysChanged, this,
            &DailyUsageHistorySyncService::pullAndMerge);
    // A change that names no keys, or a refused write, may concern any record: pull.
    connect(m_activation, &sync::SyncFolderActivation::keylessChange, this,
            &DailyUsageHistorySyncService::pullAndMerge);
    connect(m_activation, &sync::SyncFolderActivation::quotaRefused, this,
            &DailyUsageHistorySyncService::pullAndMerge);
    // Back from away: take what the folder holds now, then write this computer's record.
    connect(m_activation, &sync::SyncFolderActivation::resumed, this, [this] {
        pullAndMerge();
        push();
    });
}

DailyUsageHistorySyncService::~DailyUsageHistorySyncService() = default;

base::Instant DailyUsageHistorySyncService::now() const
{
    return m_environment.clock->now();
}

QString DailyUsageHistorySyncService::machineID() const
{
    return sync::fallbackMachineID(*m_environment.preferences);
}

// pullAndMerge skips this key, so the computer does not merge its own record back into its files.
QString DailyUsageHistorySyncService::recordKey() const
{
    return kRecordPrefix + machineID();
}

bool DailyUsageHistorySyncService::isActive() const
{
    return m_activation->isActive();
}

// Only asks the activation object to look again; start and stop follow from its signals, not from
// here.
void DailyUsageHistorySyncService::evaluate()
{
    qCInfo(lcDailyHistorySync) << "daily history sync: enabled" << m_activation->isSwitchOn()
                               << "sync folder" << m_environment.store->isAvailable();
    m_activation->update();
}

void DailyUsageHistorySyncService::start()
{
    Q_EMIT isActiveChanged();
    // The connection is kept so that stop can undo it. Otherwise each new activation would add
    // another observer.
    m_historyObserver =
        connect(&DailyUsageHistoryEvents::instance(), &DailyUsageHistoryEvents::historyDidChange,
                this, [this] { schedulePush(); });
    // Asks the store to synchronize before its records are read, and the pull comes before the
    // push so that the record written includes the days just merged.
    m_environment.store->synchronize();
    pullAndMerge();
    push();
}

// Ends local activity only: this computer's record stays in the store and merged days stay in the
// files. m_lastPushAt is kept too, so the push spacing carries over to a later start.
void DailyUsageHistorySyncService::stop()
{
    Q_EMIT isActiveChanged();
    if (!m_contributorsByKey.isEmpty()) {
        m_contributorsByKey.clear();
        Q_EMIT contributorsByKeyChanged();
    }
    m_pushTask.cancel();
    disconnect(m_historyObserver);
}

void DailyUsageHistorySyncService::schedulePush()
{
    if (!isActive()) {
        return;
    }
    // If the last push was 200 seconds ago, the wait is 900 - 200 = 700. If it was 880 seconds
    // ago, 20 would remain and the 30-second minimum applies.
    double wait = kFirstPushWait;
    if (m_lastPushAt) {
        wait = std::max(kFirstPushWait, kPushSpacing - (now() - *m_lastPushAt));
    }
    m_pushTask.start(wait);
}

void DailyUsageHistorySyncService::flushPending()
{
    if (!isActive()) {
        return;
    }
    // The direct push covers whatever the delayed one was waiting to send, so the delayed one is
    // dropped first.
    m_pushTask.cancel();
    push();
}

// Decides whether a stored history goes into this computer's record. With known slots, an added
// account's history goes only if it is listed, so days of an account that isn't set up here are
// not passed on under this computer's name.
bool DailyUsageHistorySyncService::isPublished(const QString& key,
                                               const std::optional<QSet<QString>>& slots) const
{
    if ((slots && slots->contains(key)) || isPrimaryKey(key)) {
        return true;
    }
    // A file under a key of no tool of ours (left by an older version's merge) is not sent on.
    if (!isExtraAccountKey(key) && !isOtherToolKey(key, m_environment.folder)) {
        return false;
    }
    // With slots {"claude-a"}, a stored "claude-b" is held back, while another tool's key goes
    // unless the last pull marked it foreign. With unknown slots, whatever got this far is sent.
    return !slots || !(m_foreignSlots.contains(key) || isExtraAccountKey(key));
}

// Filters each record history by history, merges what remains into the local files, and then
// replaces the deferred flag, the foreign set and the contributors with this pass's results. Tags
// and slots are read once at the top so that all records are judged alike.
void DailyUsageHistorySyncService::pullAndMerge()
{
    const QMap<QString, DailyUsageHistory::AccountTag> tags = accountTags();
    const std::optional<QSet<QString>> slots = localAccountSlots();
    const QString ownID = machineID();
    QMap<QString, QList<Contributor>> contributors;
    QSet<QString> foreign;
    QSet<QString> changed;
    bool deferred = false;
    // Tomorrow's day key, the latest date isPlausibleDay accepts.
    const QString latestDay =
        m_environment.calendar.dayKey(m_environment.calendar.addDays(now(), 1));

    const QMap<QString, system::CloudValue> records =
        m_environment.store->dictionaryRepresentation();
    for (auto record = records.cbegin(); record != records.cend(); ++record) {
        if (!record.key().startsWith(kRecordPrefix) || record.key() == kRecordPrefix + ownID) {
            continue;
        }
        const QByteArray* bytes = std::get_if<QByteArray>(&record.value());
        const std::optional<Envelope> envelope =
            bytes ? Envelope::fromJsonBytes(*bytes) : std::nullopt;
        // A record that cannot be decoded or has a newer schema is passed over without stopping
        // the others. The ID inside is compared as well as the key, so a copy of this computer's
        // record under another key is not merged either.
        if (!envelope || envelope->schemaVersion > 1 || envelope->machineID == ownID) {
            continue;
        }
        QMap<QString, QList<DailyUsageEntry>> accepted;
        int unknown = 0;
        for (auto history = envelope->histories.cbegin(); history != envelope->histories.cend();
             ++history) {
            const QString& key = history.key();
            // nullopt means the sender named no account for this key, which the tag check below
            // treats as a mismatch and not as a wildcard.
            const std::optional<QString> named =
                envelope->accounts && envelope->accounts->contains(key)
                    ? std::optional<QString>(envelope->accounts->value(key))
                    : std::nullopt;
            // With slots {"claude-a"}, a record's "claude-b" lands here. So does another tool's
            // key if the sender named an account for it and it isn't a local slot.
            if (slots && !slots->contains(key) && !isPrimaryKey(key) &&
                (named || isExtraAccountKey(key))) {
                foreign.insert(key);
                continue;
            }
            // Only our own accounts' and tools' histories become files here.
            if (!named && !isExtraAccountKey(key) && !isPrimaryKey(key) &&
                !(slots && slots->contains(key)) && !isOtherToolKey(key, m_environment.folder)) {
                ++unknown;
                continue;
            }
            // A key without a tag is merged by its name alone. With a tag whose known key is "k1",
            // only a history named "k1" goes on.
            if (const auto tag = tags.constFind(key); tag != tags.cend()) {
                // The local account isn't identified yet, so the days can be neither accepted nor
                // refused. The flag makes the next push pull again before it writes.
                if (!tag->knownKey) {
                    deferred = true;
                    continue;
                }
                // Days of another (or an unnamed) account never join this one's history.
                if (named != tag->knownKey) {
                    qCInfo(lcDailyHistorySync).noquote()
                        << "daily history: kept" << key << "apart from"
                        << envelope->machineLabel.value_or(envelope->machineID)
                        << "(another or unnamed account)";
                    continue;
                }
            }
            QList<DailyUsageEntry> days = history.value();
            const qsizetype sent = days.size();
            days.removeIf([&](const DailyUsageEntry& entry) {
                return !isPlausibleDay(entry, latestDay, m_environment.calendar);
            });
            if (days.size() < sent) {
                qCWarning(lcDailyHistorySync).noquote()
                    << "daily history: dropped" << sent - days.size() << "implausible days of"
                    << key << "from" << envelope->machineLabel.value_or(envelope->machineID);
            }
            // A history that was sent empty does not stop here: it is accepted, and its sender
            // still counts as a contributor.
            if (days.isEmpty() && sent > 0) {
                continue; // nothing of it was worth keeping
            }
            accepted.insert(key, days);
            contributors[key].append(
                {envelope->machineLabel.value_or(QStringLiteral("Another computer")),
                 envelope->writtenAt});
        }
        if (unknown > 0) {
            qCWarning(lcDailyHistorySync).noquote()
                << "daily history: left" << unknown << "histories of no tool of ours out from"
                << envelope->machineLabel.value_or(envelope->machineID);
        }
        // Merges record by record, so a later computer's days meet files that already hold the
        // earlier ones. The changed keys are gathered across all records.
        changed += DailyUsageHistory::mergeStored(accepted, now(), m_environment.folder,
                                                  m_environment.calendar);
    }
    // Replaced rather than added to: a pass that finds no pending account clears the flag, and
    // push stops pulling on its account.
    m_hasDeferredMerges = deferred;
    m_foreignSlots = foreign;
    QStringList foreignSorted(foreign.cbegin(), foreign.cend());
    foreignSorted.sort();
    for (const QString& key : std::as_const(foreignSorted)) {
        qCInfo(lcDailyHistorySync).noquote()
            << "daily history: left" << key << "out (no such account on this computer)";
    }
    QCollator collator;
    // Numbers in labels compare by value, so "Desk 2" comes before "Desk 10".
    collator.setNumericMode(true);
    for (QList<Contributor>& list : contributors) {
        std::stable_sort(list.begin(), list.end(), [&collator](const auto& a, const auto& b) {
            return collator.compare(a.label, b.label) < 0;
        });
    }
    // The lists compare in order, so they are sorted first. writtenAt takes part as well, so a
    // newer record from the same computer also sends the signal.
    if (contributors != m_contributorsByKey) {
        m_contributorsByKey = contributors;
        Q_EMIT contributorsByKeyChanged();
    }
    // Merged days go out again in this computer's own record. When a pull changes nothing, no push
    // is scheduled and the exchange comes to rest.
    if (!changed.isEmpty()) {
        Q_EMIT DailyUsageHistoryEvents::instance().syncedHistoriesDidChange(changed);
        schedulePush();
    }
}

// Rebuilds the whole envelope for each budget and measures the real JSON, trimming all histories
// to the same budget. If 182 days give 140000 bytes and 150 give 120000, the second is returned.
std::optional<QByteArray>
DailyUsageHistorySyncService::encodeEnvelope(const QString& machineID,
                                             const QMap<QString, QList<DailyUsageEntry>>& histories,
                                             const QMap<QString, QString>& accounts) const
{
    const QString host = m_environment.hostName();
    for (const int budget : kDayBudgets) {
        Envelope envelope;
        envelope.machineID = machineID;
        envelope.writtenAt = now();
        for (auto it = histories.cbegin(); it != histories.cend(); ++it) {
            envelope.histories.insert(it.key(), latestDays(it.value(), budget));
        }
        envelope.machineLabel = host.isEmpty() ? QStringLiteral("Computer") : host;
        // An empty map is left out, so it reads back as nullopt and still compares equal in push.
        if (!accounts.isEmpty()) {
            envelope.accounts = accounts;
        }
        const std::optional<QByteArray> bytes = envelope.toJsonBytes();
        // A serialization failure has nothing to do with size, so smaller budgets are not tried.
        if (!bytes) {
            return std::nullopt;
        }
        if (bytes->size() <= kMaximumEnvelopeBytes) {
            return bytes;
        }
    }
    return std::nullopt;
}

// Writes this computer's record, but only if its contents differ from what the store already
// holds. It reads the files afresh each time, so callers need not pass on what changed.
void DailyUsageHistorySyncService::push()
{
    if (!isActive()) {
        return;
    }
    // Accounts may have been identified since the last pull. Merging now, before the files are
    // loaded, puts those days into this record, and isPublished sees the updated foreign set.
    if (m_hasDeferredMerges) {
        pullAndMerge();
    }
    const std::optional<QSet<QString>> slots = localAccountSlots();
    QMap<QString, QList<DailyUsageEntry>> histories;
    const auto stored = DailyUsageHistory::loadAllStored(m_environment.folder);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (isPublished(it.key(), slots)) {
            histories.insert(it.key(), it.value());
        }
    }
    // With nothing to publish, a record already in the store is left as it is, not emptied.
    if (histories.isEmpty()) {
        return;
    }
    QMap<QString, QString> accounts;
    bool anyPending = false;
    const QMap<QString, DailyUsageHistory::AccountTag> tags = accountTags();
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        if (it->knownKey) {
            accounts.insert(it.key(), *it->knownKey);
        } else {
            anyPending = true;
        }
    }
    // The record still goes out now, without names for the pending accounts. Receivers that know
    // their own account for such a key refuse unnamed days, so a later push is arranged to add the
    // names. One that is already waiting serves as well.
    if (anyPending && m_untaggedRetries <= kMaxUntaggedRetries && !m_pushTask.isWaiting()) {
        ++m_untaggedRetries;
        m_pushTask.start(kUntaggedRetryWait);
    }
    const std::optional<QByteArray> bytes = encodeEnvelope(machineID(), histories, accounts);
    // The bytes are decoded again so that the comparison below sets two envelopes side by side
    // that have both been through JSON, with the same rounding and the same trimming.
    const std::optional<Envelope> envelope = bytes ? Envelope::fromJsonBytes(*bytes) : std::nullopt;
    if (!envelope) {
        qCCritical(lcDailyHistorySync)
            << "daily history envelope exceeded" << kMaximumEnvelopeBytes << "bytes after trimming";
        return;
    }
    const std::optional<QByteArray> storedBytes = m_environment.store->data(recordKey());
    const std::optional<Envelope> held =
        storedBytes ? Envelope::fromJsonBytes(*storedBytes) : std::nullopt;
    // writtenAt is left out of the comparison on purpose: it differs on each push and would make
    // every record look new.
    if (held && held->histories == envelope->histories && held->accounts == envelope->accounts &&
        held->machineLabel == envelope->machineLabel) {
        // Finding the record up to date counts as a push, so the spacing starts again from here.
        m_lastPushAt = now();
        return;
    }
    // Each push tries again: a failed write is said once per cause.
    if (const base::StorageNotice::Attempt written =
            m_environment.store->attemptSetData(recordKey(), *bytes);
        !written.status) {
        if (written.isNewFailure) {
            qCWarning(lcDailyHistorySync).noquote() << "daily history:" << written.status.message();
        }
        // m_lastPushAt keeps its old value, so a failed write does not start a new spacing period.
        return;
    }
    m_environment.store->synchronize();
    m_lastPushAt = now();
    qCInfo(lcDailyHistorySync) << "daily history: pushed" << bytes->size() << "bytes across"
                               << envelope->histories.size() << "histories";
}

} // namespace quillmere::history
