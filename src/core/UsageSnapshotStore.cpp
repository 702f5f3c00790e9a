/*
 * Shares usage readings between the user's computers as JSON records in a key-value store, one key
 * per tool and machine. publish() encodes this computer's reading and writes it; snapshots() goes
 * through the whole store, decodes and filters the records, and newestValidSnapshot() chooses
 * among them. refresh() must have run before publish() can write, because it creates the
 * activation object whose signals also drive the change announcements. Reading does not depend on
 * that object.
 */
#include "core/UsageSnapshotStore.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "base/StorageNotice.h"
#include "core/ToolID.h"
#include "system/MachineIdentity.h"
#include "system/SyncFolderActivation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSnapshots, "quillmere.sync.Snapshots")

namespace quillmere::sync {

namespace {

constexpr QLatin1StringView kSnapshotToolIDKey{"toolID"};
constexpr QLatin1StringView kSnapshotMachineIDKey{"machineID"};
constexpr QLatin1StringView kSnapshotMachineLabelKey{"machineLabel"};
constexpr QLatin1StringView kSnapshotMeasuredAtKey{"measuredAt"};
constexpr QLatin1StringView kSnapshotValidUntilKey{"validUntil"};
constexpr QLatin1StringView kSnapshotSchemaVersionKey{"schemaVersion"};
constexpr QLatin1StringView kSnapshotPayloadKey{"payload"};
constexpr QLatin1StringView kSnapshotAccountKeyKey{"accountKey"};

// A missing key arrives as an undefined value, which is not a double, so absent dates and dates of
// a wrong type both end as nullopt.
std::optional<base::Instant> instant2001(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince2001(value.toDouble());
}

QSet<QString> everyTool()
{
    QSet<QString> tools;
    for (const core::ToolID tool : core::allToolIDs()) {
        tools.insert(core::toRaw(tool));
    }
    return tools;
}

} // namespace

// The payload goes through base64 because a JSON string holds text, not arbitrary bytes. It grows
// by a third: 3000 bytes take 4000 characters of the record.
QByteArray ToolUsageSnapshot::encode() const
{
    QJsonObject json{
        {kSnapshotToolIDKey, toolID},
        {kSnapshotMachineIDKey, machineID},
        {kSnapshotMachineLabelKey, machineLabel},
        {kSnapshotMeasuredAtKey, measuredAt.secondsSince2001()},
        {kSnapshotValidUntilKey, validUntil.secondsSince2001()},
        {kSnapshotSchemaVersionKey, schemaVersion},
        {kSnapshotPayloadKey, QString::fromLatin1(payload.toBase64())},
    };
    // Left out rather than written as null; decode() reads both as no account.
    if (accountKey) {
        json.insert(kSnapshotAccountKeyKey, *accountKey);
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

namespace {

// Letters and digits of ASCII, "-", "_" and ".", at most 64 of them, and not "." or "..".
bool isPlainSnapshotID(const QString& id)
{
    constexpr qsizetype kLongest = 64;
    if (id.isEmpty() || id.size() > kLongest || id == u"." || id == u"..") {
        return false;
    }
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c == u'.';
    });
}

} // namespace

std::optional<ToolUsageSnapshot> ToolUsageSnapshot::decode(const QByteArray& bytes)
{
    if (bytes.size() > system::CloudKeyValueStore::kMaximumBytes) {
        return std::nullopt;
    }
    // Bytes that are not JSON, or whose top level is not an object, give an empty object here. The
    // type checks below then refuse it, because the required keys are undefined.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    const QJsonValue tool = json.value(kSnapshotToolIDKey);
    const QJsonValue machine = json.value(kSnapshotMachineIDKey);
    const QJsonValue label = json.value(kSnapshotMachineLabelKey);
    const std::optional<base::Instant> measuredAt = instant2001(json.value(kSnapshotMeasuredAtKey));
    const std::optional<base::Instant> validUntil = instant2001(json.value(kSnapshotValidUntilKey));
    const QJsonValue version = json.value(kSnapshotSchemaVersionKey);
    const QJsonValue payload = json.value(kSnapshotPayloadKey);
    const QJsonValue account = json.value(kSnapshotAccountKeyKey);
    // JSON has a single number type, so the version is tested for being whole: 1.0 passes as 1,
    // while 1.5 is refused.
    if (!tool.isString() || !machine.isString() || !label.isString() || !measuredAt ||
        !validUntil || !version.isDouble() ||
        version.toDouble() != std::trunc(version.toDouble()) || !payload.isString() ||
        (!account.isUndefined() && !account.isNull() && !account.isString())) {
        return std::nullopt;
    }
    // The strict option refuses the payload at a bad character; the default would skip that
    // character and return altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    // Aggregate initialisation goes by position, so this must follow the member order of the
    // struct. Three strings stand side by side, and swapping two of them would still compile.
    ToolUsageSnapshot snapshot{tool.toString(), machine.toString(), label.toString(),
                               *measuredAt,     *validUntil,        version.toInteger(),
                               *decoded,        std::nullopt};
    if (account.isString()) {
        snapshot.accountKey = account.toString();
    }
    return snapshot;
}

UsageSnapshotStore::UsageSnapshotStore(QObject* parent)
    : UsageSnapshotStore(Environment{}, parent)
{
}

UsageSnapshotStore::UsageSnapshotStore(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
}

UsageSnapshotStore& UsageSnapshotStore::shared()
{
    // Built on the first call with an empty environment, so each access goes to the program's own
    // objects.
    static UsageSnapshotStore store;
    return store;
}

// The shared objects are looked up on use, so a store never used touches none of them.
system::CloudKeyValueStore& UsageSnapshotStore::store() const
{
    return m_environment.store ? *m_environment.store : system::CloudKeyValueStore::shared();
}

base::Preferences& UsageSnapshotStore::preferences() const
{
    return m_environment.preferences ? *m_environment.preferences : base::Preferences::shared();
}

base::Clock& UsageSnapshotStore::clock() const
{
    return m_environment.clock ? *m_environment.clock : base::Clock::system();
}

bool UsageSnapshotStore::isActive() const
{
    return m_activation && m_activation->isActive();
}

void UsageSnapshotStore::refresh()
{
    // The object and its connections are made once; later calls only run update(). Connecting
    // again would announce every change twice.
    if (!m_activation) {
        m_activation = new SyncFolderActivation(
            store(), preferences(),
            {kEnabledKey, false, SyncFolderActivation::keysStartingWith(kKeyPrefix)}, this);
        connect(m_activation, &SyncFolderActivation::activated, this, [this] {
            Q_EMIT isActiveChanged();
            announce(everyTool());
        });
        // Turning off announces no tools: snapshots() does not ask isActive(), so stored records
        // stay readable.
        connect(m_activation, &SyncFolderActivation::deactivated, this,
                &UsageSnapshotStore::isActiveChanged);
        connect(m_activation, &SyncFolderActivation::keysChanged, this,
                &UsageSnapshotStore::handleSnapshotKeys);
        // A change that names no keys may concern every tool; a refused write of ours changes
        // no other computer's snapshot.
        connect(m_activation, &SyncFolderActivation::keylessChange, this,
                [this] { announce(everyTool()); });
        // Back from away: every tool may have newer snapshots there.
        connect(m_activation, &SyncFolderActivation::resumed, this,
                [this] { announce(everyTool()); });
    }
    m_activation->update();
}

// Takes the tool from each key as the text between the prefix and the next dot:
// "QM.snapshot.abc.m1" gives "abc". A key without that dot names no tool and is skipped, and the
// keys of several machines for one tool collapse into one entry. The prefix is cut by length
// without being compared, so the keys passed in must already start with it.
void UsageSnapshotStore::handleSnapshotKeys(const QStringList& keys)
{
    QSet<QString> tools;
    for (const QString& key : keys) {
        const QString rest = key.mid(kKeyPrefix.size());
        if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0) {
            tools.insert(rest.left(dot));
        }
    }
    if (!tools.isEmpty()) {
        announce(tools);
    }
}

void UsageSnapshotStore::announce(const QSet<QString>& toolIDs)
{
    Q_EMIT snapshotsChanged(toolIDs);
    base::Broadcasts::instance().post(QString(kDidChange), toolIDs);
}

QList<ToolUsageSnapshot> UsageSnapshotStore::snapshots(const QString& toolID) const
{
    // The trailing dot keeps apart tools whose ids begin alike: the prefix for "abc" does not
    // match a key of "abcd".
    const QString prefix = kKeyPrefix + toolID + u'.';
    const base::Instant now = clock().now();
    QList<ToolUsageSnapshot> valid;
    const QMap<QString, system::CloudValue> content = store().dictionaryRepresentation();
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QByteArray* bytes = std::get_if<QByteArray>(&it.value());
        if (!it.key().startsWith(prefix) || !bytes) {
            continue;
        }
        // Read on every refresh, so a record passed over is passed over without a word: the log
        // would repeat it each time. Another computer's record names no files here, but ids that
        // are not plain, or a form this version does not know, are not taken as they come.
        const std::optional<ToolUsageSnapshot> snapshot = ToolUsageSnapshot::decode(*bytes);
        if (!snapshot) {
            continue;
        }
        // A record measured up to 3600 s ahead of this clock is still taken; at 3601 s it is
        // dropped. Without this bound, a computer whose clock runs far ahead would win in
        // newestValidSnapshot() over readings that are really newer.
        if (snapshot->schemaVersion != ToolUsageSnapshot::kSchemaVersion ||
            !isPlainSnapshotID(it.key().mid(prefix.size())) ||
            !isPlainSnapshotID(snapshot->machineID) || !isPlainSnapshotID(snapshot->toolID) ||
            snapshot->measuredAt - now > kMaximumAhead) {
            continue;
        }
        // The end itself is already too late: a record published at 1000 s carries validUntil
        // 2800, is taken at 2799 and dropped at 2800.
        if (now < snapshot->validUntil) {
            valid.append(*snapshot);
        }
    }
    return valid;
}

std::optional<ToolUsageSnapshot>
UsageSnapshotStore::newestValidSnapshot(const QString& toolID) const
{
    const QList<ToolUsageSnapshot> all = snapshots(toolID);
    if (all.isEmpty()) {
        return std::nullopt;
    }
    ToolUsageSnapshot best = all.first();
    for (const ToolUsageSnapshot& snapshot : all) {
        // Strictly later, so of two records measured at the same instant the one with the smaller
        // key stays.
        if (snapshot.measuredAt > best.measuredAt) {
            best = snapshot;
        }
    }
    return best;
}

bool UsageSnapshotStore::publish(const QString& toolID, const QByteArray& payload,
                                 const std::optional<QString>& accountKey)
{
    if (!isActive()) {
        return false;
    }
    const base::Instant now = clock().now();
    const QString machine = fallbackMachineID(preferences());
    const ToolUsageSnapshot snapshot{toolID,  machine,         machineLabel(),
                                     now,     now + kValidity, ToolUsageSnapshot::kSchemaVersion,
                                     payload, accountKey};
    // Every reading publishes again: a failed write is said once per cause.
    const base::StorageNotice::Attempt written =
        store().attemptSetData(kKeyPrefix + toolID + u'.' + machine, snapshot.encode());
    // Each failed write returns false; only the log line depends on whether the failure is new.
    if (!written.status) {
        if (written.isNewFailure) {
            qCWarning(lcSnapshots).noquote()
                << "usage snapshot not written:" << written.status.message();
        }
        return false;
    }
    store().synchronize();
    return true;
}

} // namespace quillmere::sync
