/*
 * Turns one computer's widget payload into a JSON envelope kept in a shared key-value store, and
 * reads such envelopes back. Writing runs in a fixed order: publish() prunes stale envelopes,
 * measures the space left, has the envelope trimmed and encoded to fit, then stores it. Reading
 * goes from the store's bytes through decodeCached(), which calls decode() only for bytes it has
 * not seen under that key. Two pieces of state outlive a call: the decode cache, shared between
 * threads behind a mutex, and the time of the last prune, which has no lock. The free functions at
 * the end reshape payloads and never touch a store.
 */
#include "sync/MirrorEnvelope.h"

#include "base/StorageNotice.h"
#include "system/CloudKeyValueStore.h"
#include "widgets/contract/ContractJson.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcMirrorEnvelope, "quillmere.sync.Mirror")

namespace quillmere::sync {

namespace {

// The field names of the stored JSON, shared by encode() and decode(). Renaming a required one
// makes envelopes already in the store undecodable; renaming an optional one makes decode()
// silently ignore the old field.
constexpr QLatin1StringView kSchemaVersionKey{"schemaVersion"};
constexpr QLatin1StringView kMachineIDKey{"machineID"};
constexpr QLatin1StringView kMachineLabelKey{"machineLabel"};
constexpr QLatin1StringView kPushedAtKey{"pushedAt"};
constexpr QLatin1StringView kProviderOrderKey{"providerOrder"};
constexpr QLatin1StringView kPlatformKey{"platform"};
constexpr QLatin1StringView kOffersLoginsKey{"offersLogins"};
constexpr QLatin1StringView kAccountKeysKey{"accountKeys"};
constexpr QLatin1StringView kPayloadKey{"payload"};

// All four are in seconds: 7 days, 1 hour, 1 day and 30 days.
constexpr double kReaderFreshSeconds = 604800.0;
constexpr double kReaderAheadSeconds = 3600.0;
constexpr double kPruneSpacing = 86400.0;
constexpr double kStaleLag = 2592000.0;

// One decode result together with the bytes it came from. An empty `envelope` records a failed
// decode, so broken bytes are not parsed again on each read. Holding `bytes` also keeps their
// storage alive, which is what lets the isSharedWith() test in decodeCached() succeed.
struct CachedDecode {
    QByteArray bytes;
    std::optional<MirrorEnvelope> envelope;
};

QMutex& cacheMutex()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe, so the lock exists before the first reader needs it.
    static QMutex mutex;
    return mutex;
}

// Guarded by cacheMutex().
QHash<QString, CachedDecode>& decodeCache()
{
    static QHash<QString, CachedDecode> cache;
    return cache;
}

// Main thread only: publish() and pruneStale() run from the widget publisher's pass.
std::optional<base::Instant>& lastPruneAt()
{
    // Empty until the first prune of the process, which therefore runs without waiting a day.
    static std::optional<base::Instant> last;
    return last;
}

// All or nothing: one item that is not text rejects the whole list. An empty array is valid and
// gives an empty list, which callers must tell apart from nullopt.
std::optional<QList<QString>> stringList(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<QString> strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) {
            return std::nullopt;
        }
        strings.append(item.toString());
    }
    return strings;
}

// Same rule as stringList(): a single value that is not text rejects the whole object, while an
// empty object gives an empty map.
std::optional<QMap<QString, QString>> stringMap(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// The later of the push and the payload's own time.
base::Instant freshness(const MirrorEnvelope& envelope)
{
    return std::max(envelope.pushedAt, envelope.payload.updatedAt);
}

} // namespace

QByteArray MirrorEnvelope::encode() const
{
    // Both checks come before any text is built, so a caller gets either a complete envelope or
    // empty bytes, never a partial one.
    const std::optional<QJsonObject> payloadJson = payload.toJson();
    if (!payloadJson || !std::isfinite(pushedAt.secondsSince1970)) {
        return {};
    }
    QJsonObject json{
        {kSchemaVersionKey, schemaVersion},
        {kMachineIDKey, machineID},
        {kMachineLabelKey, machineLabel},
        {kPushedAtKey, widgets::contractDateText(pushedAt)},
        {kProviderOrderKey, QJsonArray::fromStringList(providerOrder)},
        {kPayloadKey, *payloadJson},
    };
    // Optional fields are left out rather than written as null, because decode() rejects a null
    // here.
    if (platform) {
        json.insert(kPlatformKey, *platform);
    }
    if (offersLogins) {
        json.insert(kOffersLoginsKey, *offersLogins);
    }
    if (!accountKeys.isEmpty()) {
        QJsonObject keys;
        for (auto it = accountKeys.cbegin(); it != accountKeys.cend(); ++it) {
            keys.insert(it.key(), it.value());
        }
        json.insert(kAccountKeysKey, keys);
    }
    // encodeWithinBudget() searches this text for exact pieces such as "dashboards":{} and expects
    // them in key order. QJsonObject sorts its keys and the compact form adds no spaces; with
    // indented output the pieces would not be found and nothing would be published.
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<MirrorEnvelope> MirrorEnvelope::decode(QByteArrayView bytes)
{
    // Nothing larger fits the store: such a file was not written by one of our computers.
    if (bytes.size() > system::CloudKeyValueStore::kMaximumBytes) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject json = document.object();
    const std::optional<qint64> version = widgets::contractInteger(
        json.value(kSchemaVersionKey).toDouble(std::nan("")), std::nullopt);
    const QJsonValue machineID = json.value(kMachineIDKey);
    const QJsonValue machineLabel = json.value(kMachineLabelKey);
    const std::optional<base::Instant> pushedAt = widgets::contractDate(json.value(kPushedAtKey));
    const QJsonValue payload = json.value(kPayloadKey);
    // The version's type is checked here but not its value: an envelope of a newer format still
    // decodes, and readAll() is what filters it out.
    if (!version || !machineID.isString() || !machineLabel.isString() || !pushedAt ||
        !payload.isObject()) {
        return std::nullopt;
    }
    MirrorEnvelope envelope;
    envelope.schemaVersion = *version;
    envelope.machineID = machineID.toString();
    envelope.machineLabel = machineLabel.toString();
    envelope.pushedAt = *pushedAt;
    const QJsonValue order = json.value(kProviderOrderKey);
    const QJsonValue platform = json.value(kPlatformKey);
    const QJsonValue offersLogins = json.value(kOffersLoginsKey);
    const QJsonValue accountKeys = json.value(kAccountKeysKey);
    // The four optional fields share one pattern: an absent key keeps the member's default, while
    // a key that is present with the wrong type, null included, rejects the whole envelope.
    if (!order.isUndefined()) {
        const std::optional<QList<QString>> list = stringList(order);
        if (!list) {
            return std::nullopt;
        }
        envelope.providerOrder = *list;
    }
    if (!platform.isUndefined()) {
        if (!platform.isString()) {
            return std::nullopt;
        }
        envelope.platform = platform.toString();
    }
    if (!offersLogins.isUndefined()) {
        if (!offersLogins.isBool()) {
            return std::nullopt;
        }
        envelope.offersLogins = offersLogins.toBool();
    }
    if (!accountKeys.isUndefined()) {
        const std::optional<QMap<QString, QString>> map = stringMap(accountKeys);
        if (!map) {
            return std::nullopt;
        }
        envelope.accountKeys = *map;
    }
    envelope.payload = widgets::WidgetPayload::fromJson(payload.toObject());
    return envelope;
}

std::optional<MirrorEnvelope> MirrorEnvelope::decodeCached(const QString& key,
                                                           const QByteArray& bytes)
{
    {
        // The lock covers only the lookup and the copy of the result. It must be released before
        // decode() runs, and again before the second lock below, since QMutex is not recursive.
        const QMutexLocker locker(&cacheMutex());
        const auto found = decodeCache().constFind(key);
        // Bytes the store kept since the last read share their storage: no need to compare.
        if (found != decodeCache().cend() &&
            (found->bytes.isSharedWith(bytes) || found->bytes == bytes)) {
            return found->envelope;
        }
    }
    // Decoded outside the lock: two readers of the same new bytes both decode, the later wins.
    std::optional<MirrorEnvelope> envelope = decode(bytes);
    // Reached only on a cache miss, so later reads of the same broken bytes find the stored
    // failure and do not log again.
    if (!envelope) {
        qCWarning(lcMirrorEnvelope) << "Skipping a mirror envelope that does not decode:" << key;
    }
    const QMutexLocker locker(&cacheMutex());
    // Replaces the previous entry of this key, so the cache holds at most one decode per key.
    decodeCache().insert(key, CachedDecode{bytes, envelope});
    return envelope;
}

std::optional<MirrorEnvelope> MirrorEnvelope::read(const system::CloudKeyValueStore& store,
                                                   const QString& machineID)
{
    // Neither synchronises the store nor checks the format version, unlike readAll(): the caller
    // gets what the store holds now and has to look at schemaVersion itself.
    const QString key = kKeyPrefix + machineID;
    const std::optional<QByteArray> bytes = store.data(key);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeCached(key, *bytes);
}

QList<MirrorEnvelope> MirrorEnvelope::readAll(system::CloudKeyValueStore& store)
{
    store.synchronize();
    const QMap<QString, system::CloudValue> content = store.dictionaryRepresentation();
    // The entries are collected first so that the cache can be purged in one locked step;
    // decodeCached() takes the same mutex and must not be called while that lock is held.
    QList<std::pair<QString, QByteArray>> pairs;
    QSet<QString> collected;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (it.key().startsWith(kKeyPrefix) && std::holds_alternative<QByteArray>(it.value())) {
            pairs.append({it.key(), std::get<QByteArray>(it.value())});
            collected.insert(it.key());
        }
    }
    {
        // A key that left the store, or holds no envelope data any more, is forgotten.
        const QMutexLocker locker(&cacheMutex());
        decodeCache().removeIf(
            [&collected](const auto& entry) { return !collected.contains(entry.key()); });
    }
    QList<MirrorEnvelope> envelopes;
    for (const auto& [key, bytes] : pairs) {
        std::optional<MirrorEnvelope> envelope = decodeCached(key, bytes);
        // A newer format is skipped without a warning, though its decode stays cached for read()
        // and pruneStale().
        if (envelope && envelope->schemaVersion <= kSchemaVersion) {
            envelopes.append(std::move(*envelope));
        }
    }
    // Sorted by the payload's own time, not by the push time. The sort is stable and the pairs
    // came from a QMap, so envelopes with equal times stay in key order.
    std::stable_sort(envelopes.begin(), envelopes.end(),
                     [](const MirrorEnvelope& a, const MirrorEnvelope& b) {
                         return a.payload.updatedAt > b.payload.updatedAt;
                     });
    return envelopes;
}

bool MirrorEnvelope::hasRecentReader(const QMap<QString, system::CloudValue>& content,
                                     const QString& ownMachineID, base::Instant now)
{
    const QString ownKey = kReaderPrefix + ownMachineID;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (!it.key().startsWith(kReaderPrefix) || it.key() == ownKey) {
            continue;
        }
        double stamp = 0.0;
        // A stamp may be stored as a floating-point or a whole number; both are read as seconds
        // since 1970.
        if (const double* number = std::get_if<double>(&it.value())) {
            stamp = *number;
        } else if (const qint64* whole = std::get_if<qint64>(&it.value())) {
            stamp = static_cast<double>(*whole);
        } else {
            continue;
        }
        const double age = now.secondsSince1970 - stamp;
        // A stamp 1800 seconds ahead of `now` has age -1800 and counts, which tolerates clocks
        // that differ a little. One exactly 604800 seconds old does not count. A NaN stamp fails
        // both comparisons and is ignored.
        if (age >= -kReaderAheadSeconds && age < kReaderFreshSeconds) {
            return true;
        }
    }
    return false;
}

// Each level also makes the cuts of the levels below it, so running levels 0 to n in turn, as
// encodeWithinBudget() does, ends in the same record as running level n alone. Keep this property
// when adding a cut, here and in trimDashboard().
void MirrorEnvelope::trimRecord(widgets::WidgetToolSnapshot& record, int level)
{
    if (level >= 3) {
        record.dailyValues.reset();
    }
    if (level >= 4) {
        record.meters.reset();
    }
}

void MirrorEnvelope::trimDashboard(widgets::WidgetDashboard& dashboard, int level)
{
    if (level >= 1) {
        dashboard.tokens.reset();
    }
    if (level >= 3) {
        dashboard.extras.reset();
        dashboard.daily.clear();
        // The extras are gone at this point, so the code below must not dereference them.
        return;
    }
    if (!dashboard.extras) {
        return;
    }
    widgets::WidgetCardExtras& extras = *dashboard.extras;
    extras.topSessions.reset();
    // The mildest level empties long lists but keeps the objects around them; from level 1 on, the
    // objects themselves go.
    if (level == 0) {
        if (extras.automation) {
            extras.automation->top.clear();
        }
        if (extras.tokens) {
            extras.tokens->modelBreakdown.clear();
        }
        return;
    }
    extras.tokens.reset();
    extras.automation.reset();
    extras.hermes.reset();
    if (level == 2) {
        extras.daily.reset();
        extras.pastWeeks.reset();
        dashboard.daily.clear();
    }
}

widgets::WidgetPayload MirrorEnvelope::trimmed(const widgets::WidgetPayload& payload, int level)
{
    widgets::WidgetPayload cut = payload;
    for (widgets::WidgetToolSnapshot& record : cut.tools) {
        trimRecord(record, level);
    }
    // encodeWithinBudget() does not call this function and repeats the thresholds 4 and 5 for
    // dropping sparklines and dashboards. Change them in both places, or the two will trim
    // differently.
    if (level >= 4) {
        cut.sparklines.clear();
    }
    if (level >= 5) {
        cut.dashboards.clear();
    }
    for (widgets::WidgetDashboard& dashboard : cut.dashboards) {
        trimDashboard(dashboard, level);
    }
    return cut;
}

qint64 MirrorEnvelope::storeBudget(const system::CloudKeyValueStore& store, const QString& ownKey)
{
    qint64 otherBytes = 0;
    const QMap<QString, system::CloudValue> content = store.dictionaryRepresentation();
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        // The own entry is left out because the coming write replaces it.
        if (it.key() != ownKey) {
            // The store's own measure, so the budget never invites a write its quota refuses.
            otherBytes += it.key().toUtf8().size() + system::cloudValueSize(it.value());
        }
    }
    // With 983040 bytes in total, other entries of 900000 leave 83040, used as is. Others of
    // 950000 leave 33040, raised to 65536, and an otherwise empty store is cut to 262144.
    return std::clamp(system::CloudKeyValueStore::kMaximumBytes - otherBytes, kMinimumBudget,
                      kMaximumBudget);
}

std::optional<int> MirrorEnvelope::publish(system::CloudKeyValueStore& store,
                                           const MirrorEnvelope& envelope, base::Instant now)
{
    // Pruning comes before the budget is measured, so the bytes of removed envelopes are available
    // to this one.
    pruneStale(store, envelope.machineID, now);
    const QString key = kKeyPrefix + envelope.machineID;
    const qint64 budget = storeBudget(store, key);
    const std::optional<QByteArray> bytes = encodeWithinBudget(envelope, budget);
    if (!bytes) {
        qCWarning(lcMirrorEnvelope).noquote()
            << QStringLiteral("mirror: not written: over its budget of %1 bytes even trimmed")
                   .arg(budget);
        return std::nullopt;
    }
    // Every pass publishes again: a failed write is said once per cause.
    if (const base::StorageNotice::Attempt written = store.attemptSetData(key, *bytes);
        !written.status) {
        if (written.isNewFailure) {
            qCWarning(lcMirrorEnvelope).noquote()
                << "mirror: not written:" << written.status.message();
        }
        return std::nullopt;
    }
    store.synchronize();
    // The cast cannot overflow: the text fits the budget, which is at most 262144.
    return static_cast<int>(bytes->size());
}

void MirrorEnvelope::pruneStale(system::CloudKeyValueStore& store, const QString& ownMachineID,
                                base::Instant now)
{
    std::optional<base::Instant>& last = lastPruneAt();
    // A clock that went backwards also waits here.
    if (last && now - *last < kPruneSpacing) {
        return;
    }
    // Set before the scan, so a pass that finds no other computer also uses up the day's prune.
    last = now;
    const QString ownKey = kKeyPrefix + ownMachineID;
    const QMap<QString, system::CloudValue> content = store.dictionaryRepresentation();
    QMap<QString, MirrorEnvelope> others;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (!it.key().startsWith(kKeyPrefix) || it.key() == ownKey ||
            !std::holds_alternative<QByteArray>(it.value())) {
            continue;
        }
        // Envelopes that do not decode are left out, so they neither set the reference time nor
        // get removed. Those of a newer format do take part.
        if (std::optional<MirrorEnvelope> envelope =
                decodeCached(it.key(), std::get<QByteArray>(it.value()))) {
            others.insert(it.key(), std::move(*envelope));
        }
    }
    if (others.isEmpty()) {
        return;
    }
    base::Instant freshest = freshness(others.first());
    for (const MirrorEnvelope& envelope : std::as_const(others)) {
        freshest = std::max(freshest, freshness(envelope));
    }
    // Measured against the freshest other computer, not the clock: computers that all went
    // quiet together are kept.
    const base::Instant reference = std::min(now, freshest);
    for (auto it = others.cbegin(); it != others.cend(); ++it) {
        // Both times must lag. With the freshest at day 100, an envelope last pushed and updated
        // on day 65 lags 35 days and goes. If every other one stopped at day 65, the reference is
        // day 65 and all stay. The freshest itself can never be removed, as one of its times is
        // not behind the reference.
        if (reference - it->pushedAt >= kStaleLag &&
            reference - it->payload.updatedAt >= kStaleLag) {
            // Removing while looping is fine because the loop runs over `others`, a separate map,
            // not over the store.
            static_cast<void>(store.remove(it.key()));
        }
    }
}

void MirrorEnvelope::forgetLastPrune()
{
    lastPruneAt().reset();
}

QList<QString> providerOrder(const QList<widgets::WidgetToolSnapshot>& records,
                             const QList<QString>& toolIDs)
{
    QList<QString> order;
    QSet<QString> seen;
    const auto add = [&](const widgets::WidgetToolSnapshot& record) {
        const QString key = record.id();
        if (!seen.contains(key)) {
            seen.insert(key);
            order.append(key);
        }
    };
    // One tool can own several records. With `toolIDs` b, a and records a1, b1, c1, a2, this pass
    // gives b1, a1, a2 and the next adds c1. The `seen` set makes a repeated tool ID harmless and
    // stops the second pass from adding records twice.
    for (const QString& tool : toolIDs) {
        for (const widgets::WidgetToolSnapshot& record : records) {
            if (record.toolID == tool) {
                add(record);
            }
        }
    }
    for (const widgets::WidgetToolSnapshot& record : records) {
        add(record);
    }
    return order;
}

widgets::WidgetPayload enabledPayload(const widgets::WidgetPayload& payload)
{
    // Despite the name, the entries of enabledToolIDs are compared with record.id(), the same key
    // that sparklines and dashboards use, not with toolID.
    const QSet<QString> listed(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
    widgets::WidgetPayload view = payload;
    view.tools.clear();
    for (const widgets::WidgetToolSnapshot& record : payload.tools) {
        if (listed.contains(record.id())) {
            view.tools.append(record);
        }
    }
    view.sparklines.removeIf(
        [&listed](const auto& entry) { return !listed.contains(entry.key()); });
    view.dashboards.removeIf(
        [&listed](const auto& entry) { return !listed.contains(entry.key()); });
    // Cleared so that the view never names a primary series that was just filtered out.
    if (view.primarySparklineToolID && !listed.contains(*view.primarySparklineToolID)) {
        view.primarySparklineToolID.reset();
    }
    return view;
}

widgets::WidgetPayload attachingExtras(const widgets::WidgetPayload& payload,
                                       const QMap<QString, widgets::WidgetCardExtras>& extras)
{
    widgets::WidgetPayload attached = payload;
    for (const widgets::WidgetToolSnapshot& record : payload.tools) {
        const auto found = extras.constFind(record.id());
        if (found != extras.cend()) {
            // operator[] creates the blank dashboard when the record has none, and extras already
            // on an existing dashboard are replaced, not merged. The loop reads the untouched
            // `payload` while it changes the copy.
            attached.dashboards[record.id()].extras = *found;
        }
    }
    return attached;
}

} // namespace quillmere::sync
