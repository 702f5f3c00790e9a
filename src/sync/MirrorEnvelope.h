#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetCardExtras.h"
#include "widgets/contract/WidgetPayload.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::sync {

// One computer's readings as its other computers and the phone read them from the sync folder
// under "QM.mirror.v1.<machine id>". Only what the widget publisher calls is here yet: the
// envelope is built, but publishing it stores nothing. Main thread.
struct MirrorEnvelope {
    static inline const QString kKeyPrefix = QStringLiteral("QM.mirror.v1.");

    int schemaVersion = 1;
    QString machineID;
    QString machineLabel;
    base::Instant pushedAt;
    QList<QString> providerOrder;
    std::optional<QString> platform;
    std::optional<bool> offersLogins;
    QMap<QString, QString> accountKeys; // record key to account key
    widgets::WidgetPayload payload;

    // The bytes written, or none when the envelope did not fit the store's budget. Writes
    // nothing yet, so it answers 0.
    static std::optional<int> publish(const MirrorEnvelope& envelope, base::Instant now);
    // Whether another computer stamped its reader key within a week. No computer stamps one
    // yet, so false.
    static bool hasRecentReader(const QString& machineID, base::Instant now);
};

// The record keys grouped in the order of `toolIDs`, then the others in record order, without
// repeats.
QList<QString> providerOrder(const QList<widgets::WidgetToolSnapshot>& records,
                             const QList<QString>& toolIDs);

// The payload restricted to its enabled records: records, series, the primary series (kept only
// when listed) and dashboards; the other fields unchanged.
widgets::WidgetPayload mirrorView(const widgets::WidgetPayload& payload);

// The payload with each record's card extras (by record key) set on its dashboard, a blank
// dashboard made for a record without one; extras of keys without a record are left out.
widgets::WidgetPayload attachingExtras(const widgets::WidgetPayload& payload,
                                       const QMap<QString, widgets::WidgetCardExtras>& extras);

} // namespace quillmere::sync
