#pragma once

#include "base/Instant.h"
#include "system/CloudValue.h"
#include "widgets/contract/WidgetCardExtras.h"
#include "widgets/contract/WidgetPayload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::system {
class CloudKeyValueStore;
}

namespace quillmere::sync {

// One computer's readings as its other computers and the phone read them from the sync folder
// under "QM.mirror.v1.<mirror machine id>": the widget payload restricted to the enabled
// records, with the phone's card extras, the computer's identity and the records' order.
//
// The record itself is a plain value. The static operations read and write it in a sync-folder
// store: decoding goes through one process-wide cache guarded by a lock (any thread); publish()
// and pruneStale() belong to the main thread and are called one at a time.
struct MirrorEnvelope {
    static inline const QString kKeyPrefix = QStringLiteral("QM.mirror.v1.");
    static inline const QString kReaderPrefix = QStringLiteral("QM.mirror.reader.v1.");
    // Envelopes of a newer format are read one by one but left out of readAll().
    static constexpr qint64 kSchemaVersion = 1;
    // The budget of the web record; the store budget never exceeds it either.
    static constexpr qint64 kMaximumBudget = 262144;
    static constexpr qint64 kMinimumBudget = 65536;
    static constexpr int kTrimLevels = 6;

    qint64 schemaVersion = kSchemaVersion;
    QString machineID;
    QString machineLabel;
    base::Instant pushedAt;
    QList<QString> providerOrder;
    std::optional<QString> platform;
    std::optional<bool> offersLogins;
    QMap<QString, QString> accountKeys; // record key to account key; left out when empty
    widgets::WidgetPayload payload;

    // The compact JSON; empty when a date cannot be written.
    QByteArray encode() const;
    // Needs schemaVersion, machineID, machineLabel, pushedAt and payload of the right types;
    // keys it does not know are ignored. nullopt for anything else.
    static std::optional<MirrorEnvelope> decode(QByteArrayView bytes);

    // decode() through the process-wide cache: the same bytes under the same key are decoded
    // once, a failure included. Any thread.
    static std::optional<MirrorEnvelope> decodeCached(const QString& key, const QByteArray& bytes);
    // The envelope of `machineID`, of any format; nullopt when the key holds no data or the data
    // does not decode.
    static std::optional<MirrorEnvelope> read(const system::CloudKeyValueStore& store,
                                              const QString& machineID);
    // Every envelope of the current format in `store`, this computer's own included, newest
    // payload first. Synchronises the store first and forgets cached keys that left it.
    static QList<MirrorEnvelope> readAll(system::CloudKeyValueStore& store);

    // Whether another computer stamped its reader key within the last 7 days (a stamp up to an
    // hour ahead counts; values that are not numbers do not). `content` is the whole store.
    static bool hasRecentReader(const QMap<QString, system::CloudValue>& content,
                                const QString& ownMachineID, base::Instant now);

    // `payload` cut at trim `level` (0 to 5), each level dropping more of the phone's details.
    static widgets::WidgetPayload trimmed(const widgets::WidgetPayload& payload, int level);
    // The parts of trimmed(): one record, one dashboard at `level`.
    static void trimRecord(widgets::WidgetToolSnapshot& record, int level);
    static void trimDashboard(widgets::WidgetDashboard& dashboard, int level);
    // The JSON of `envelope`, trimmed level by level until it fits `budget` bytes; nullopt when
    // it does not fit after the last level or cannot be encoded at all. Each record is encoded
    // once per form it takes, and a level only re-encodes what it changed.
    static std::optional<QByteArray> encodeWithinBudget(const MirrorEnvelope& envelope,
                                                        qint64 budget);
    // What this computer's envelope may take: 983040 bytes less every other entry of `store`,
    // between kMinimumBudget and kMaximumBudget.
    static qint64 storeBudget(const system::CloudKeyValueStore& store, const QString& ownKey);
    // Prunes stale envelopes, then writes `envelope` within the store's budget. Answers the bytes
    // written; nullopt when nothing was written (over budget, not encodable, or refused by the
    // store, whose sentence is logged). Main thread.
    static std::optional<int> publish(system::CloudKeyValueStore& store,
                                      const MirrorEnvelope& envelope, base::Instant now);
    // At most once a day (per process): removes the other computers' envelopes that lag 30 days
    // behind the freshest of them. This computer's own envelope is never removed. Main thread.
    static void pruneStale(system::CloudKeyValueStore& store, const QString& ownMachineID,
                           base::Instant now);
    // Forgets when the last prune ran, so the next publish prunes again. For tests.
    static void forgetLastPrune();
};

// The record keys grouped in the order of `toolIDs`, then the others in record order, without
// repeats.
QList<QString> providerOrder(const QList<widgets::WidgetToolSnapshot>& records,
                             const QList<QString>& toolIDs);

// The payload restricted to its enabled records: records, series, the primary series (kept only
// when listed) and dashboards; the other fields unchanged.
widgets::WidgetPayload enabledPayload(const widgets::WidgetPayload& payload);

// The payload with each record's card extras (by record key) set on its dashboard, a blank
// dashboard made for a record without one; extras of keys without a record are left out.
widgets::WidgetPayload attachingExtras(const widgets::WidgetPayload& payload,
                                       const QMap<QString, widgets::WidgetCardExtras>& extras);

} // namespace quillmere::sync
