/*
 * Shares a rate-limit pause between computers through the key-value store: writers raise a
 * deadline under their machine's key, and readers take the latest of all.
 */
#include "sync/CooldownCoordination.h"

#include "base/Preferences.h"
#include "system/CloudKeyValueStore.h"

namespace quillmere::sync {

namespace {
const QString kCooldownKey = QStringLiteral("QM.coord.cooldownUntil");
} // namespace

std::optional<base::Instant> coordinatedCooldownUntil(const system::CloudKeyValueStore& store)
{
    std::optional<double> latest;
    const QMap<QString, system::CloudValue> values = store.dictionaryRepresentation();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.key().startsWith(kCooldownKey)) {
            continue;
        }
        // Entries that give no number are skipped.
        if (const std::optional<double> deadline = store.doubleValue(it.key());
            deadline && (!latest || *deadline > *latest)) {
            latest = deadline;
        }
    }
    if (!latest) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(*latest);
}

void markCooldownUntil(base::Instant deadline, system::CloudKeyValueStore& store,
                       base::Preferences& preferences)
{
    const QString machine = fallbackMachineID(preferences);
    // Without a machine id the bare key is used, which the prefix match above also finds.
    const QString key = machine.isEmpty() ? kCooldownKey : kCooldownKey + u'.' + machine;
    // A deadline only moves later: with 500 stored, 400 and 500 return here and 600 is written. A
    // missing entry counts as 0.
    if (deadline.secondsSince1970 <= store.doubleValue(key).value_or(0.0)) {
        return;
    }
    if (store.setDouble(key, deadline.secondsSince1970)) {
        store.synchronize();
    }
}

} // namespace quillmere::sync
