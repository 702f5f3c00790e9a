/*
 * Stores banked-reset readings as one JSON document, with a snapshot per scope. Reads parse the
 * file anew and hold nothing in memory, so a caller sees what the last successful write left. A
 * store is a read, change and rewrite of the whole list: the old snapshot of the scope goes out,
 * the new one goes in, and the list is sorted and cut before it is written.
 */
#include "providers/codex/CodexBankedResetCache.h"

#include "base/Json.h"
#include "core/UsageCacheFiles.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere::providers::codex {
namespace {

const QString kBankedCacheName = QStringLiteral("codex-banked-reset-data");
constexpr QLatin1StringView kScope{"scope"};
constexpr QLatin1StringView kInventory{"inventory"};
constexpr QLatin1StringView kHistory{"history"};
constexpr QLatin1StringView kFetchedAt{"fetchedAt"};
constexpr QLatin1StringView kSnapshots{"snapshots"};

// nullopt when the file is missing or is not the store's form.
std::optional<QList<CodexBankedResetCacheSnapshot>> readBankedSnapshots()
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(kBankedCacheName);
    const std::optional<QJsonObject> json = bytes ? base::json::parseObject(*bytes) : std::nullopt;
    if (!json || !json->value(kSnapshots).isArray()) {
        return std::nullopt;
    }
    QList<CodexBankedResetCacheSnapshot> snapshots;
    for (const QJsonValue& value : json->value(kSnapshots).toArray()) {
        std::optional<CodexBankedResetCacheSnapshot> snapshot =
            value.isObject() ? CodexBankedResetCacheSnapshot::fromJson(value.toObject())
                             : std::nullopt;
        // A bad entry fails the list instead of being skipped, so callers never get a partial list
        // that looks complete.
        if (!snapshot) {
            return std::nullopt;
        }
        snapshots.append(std::move(*snapshot));
    }
    return snapshots;
}

} // namespace

QJsonObject CodexBankedResetCacheSnapshot::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kScope, scope);
    writer.set(kInventory, inventory.toJson());
    // An absent history writes no key, while an empty one writes an empty array, so the file keeps
    // "not known" apart from "no events".
    if (history) {
        QJsonArray events;
        for (const CodexBankedResetHistoryEvent& event : *history) {
            events.append(event.toJson());
        }
        writer.set(kHistory, events);
    }
    writer.setInstant2001(kFetchedAt, fetchedAt);
    return writer.object();
}

// The reader notes failures as it goes, so the fields are read first and ok() is asked once after
// the last of them. Nothing read here may be used before that check.
std::optional<CodexBankedResetCacheSnapshot>
CodexBankedResetCacheSnapshot::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexBankedResetCacheSnapshot snapshot;
    snapshot.scope = reader.requiredString(kScope);
    const std::optional<CodexBankedResetInventory> inventory =
        CodexBankedResetInventory::fromJson(reader.requiredObject(kInventory));
    const std::optional<QJsonArray> history = reader.optionalArray(kHistory);
    snapshot.fetchedAt = reader.requiredInstant2001(kFetchedAt);
    if (!reader.ok() || !inventory) {
        return std::nullopt;
    }
    snapshot.inventory = *inventory;
    if (history) {
        QList<CodexBankedResetHistoryEvent> events;
        for (const QJsonValue& value : *history) {
            std::optional<CodexBankedResetHistoryEvent> event =
                value.isObject() ? CodexBankedResetHistoryEvent::fromJson(value.toObject())
                                 : std::nullopt;
            // One bad event rejects the snapshot, and through readBankedSnapshots the whole file.
            if (!event) {
                return std::nullopt;
            }
            events.append(std::move(*event));
        }
        snapshot.history = std::move(events);
    }
    return snapshot;
}

namespace CodexBankedResetCache {

std::optional<QList<CodexBankedResetCacheSnapshot>> snapshots()
{
    return readBankedSnapshots();
}

std::optional<CodexBankedResetCacheSnapshot> cachedSnapshot(const QString& scope)
{
    const std::optional<QList<CodexBankedResetCacheSnapshot>> snapshots = readBankedSnapshots();
    if (!snapshots) {
        return std::nullopt;
    }
    for (const CodexBankedResetCacheSnapshot& snapshot : *snapshots) {
        if (snapshot.scope == scope) {
            return snapshot;
        }
    }
    return std::nullopt;
}

void storeSnapshot(const CodexBankedResetCacheSnapshot& snapshot)
{
    QList<CodexBankedResetCacheSnapshot> snapshots =
        readBankedSnapshots().value_or(QList<CodexBankedResetCacheSnapshot>{});
    // Removing before appending keeps one snapshot per scope. The given one replaces the stored
    // one even when its fetchedAt is earlier.
    snapshots.removeIf([&snapshot](const CodexBankedResetCacheSnapshot& kept) {
        return kept.scope == snapshot.scope;
    });
    snapshots.append(snapshot);
    // Sorting must come before the cut, so that the cut takes the oldest. With 8 scopes stored, a
    // ninth makes 9 and the one with the earliest fetchedAt is dropped, which can be the one just
    // given. On equal times the snapshot just appended stays behind the others.
    std::stable_sort(
        snapshots.begin(), snapshots.end(),
        [](const CodexBankedResetCacheSnapshot& a, const CodexBankedResetCacheSnapshot& b) {
            return a.fetchedAt > b.fetchedAt;
        });
    if (snapshots.size() > kMaxSnapshots) {
        snapshots.resize(kMaxSnapshots);
    }
    QJsonArray list;
    for (const CodexBankedResetCacheSnapshot& kept : snapshots) {
        list.append(kept.toJson());
    }
    core::cache::writeCacheFile(QJsonObject{{QString(kSnapshots), list}}, kBankedCacheName);
}

} // namespace CodexBankedResetCache

} // namespace quillmere::providers::codex
