/*
 * Coordinates this computer with the user's phone and other computers through numbers and strings
 * in a shared key-value store. The phone values are read here and a missing, empty or out-of-range
 * one counts as absent. For the cooldown, markCooldownUntil() raises one stored deadline and
 * coordinatedCooldownUntil() reduces the keys picked by cooldownKeys() to a single capped instant.
 * Both ask storedFallbackMachineID() first, because whether an identifier exists decides which
 * keys are used.
 */
#include "core/CooldownCoordination.h"

#include "base/Preferences.h"
#include "system/CloudKeyValueStore.h"

#include <cmath>

namespace quillmere::sync {

namespace {

const QString kCooldownKey = QStringLiteral("QM.coord.cooldownUntil");
const QString kCoordPhoneSeenKey = QStringLiteral("QM.coord.phoneSeenAt");
constexpr double kCoordPhoneSeenWithin = 2592000.0;
constexpr double kLongestForeignCooldown = 3600.0;

std::optional<QString> nonEmptyCoordString(const system::CloudKeyValueStore& store,
                                           const QString& key)
{
    std::optional<QString> value = store.string(key);
    if (value && value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool phoneSeenRecently(const system::CloudKeyValueStore& store, base::Instant now)
{
    const std::optional<double> seen = store.doubleValue(kCoordPhoneSeenKey);
    if (!seen || !std::isfinite(*seen) || !(*seen > 0.0)) {
        return false;
    }
    return now.secondsSince1970 - *seen < kCoordPhoneSeenWithin;
}

std::optional<QString> livePushToken(const system::CloudKeyValueStore& store)
{
    return nonEmptyCoordString(store, QStringLiteral("QM.coord.livePushToken"));
}

std::optional<QString> silentPushToken(const system::CloudKeyValueStore& store)
{
    return nonEmptyCoordString(store, QStringLiteral("QM.coord.silentPushToken"));
}

QList<QString> cooldownKeys(const std::optional<QString>& machineID, const QList<QString>& allKeys)
{
    QList<QString> keys{kCooldownKey};
    if (machineID) {
        return keys;
    }
    // The trailing dot keeps the bare key itself from matching, so it is not listed twice.
    const QString perComputer = kCooldownKey + u'.';
    for (const QString& key : allKeys) {
        if (key.startsWith(perComputer)) {
            keys.append(key);
        }
    }
    return keys;
}

std::optional<base::Instant> coordinatedCooldownUntil(const system::CloudKeyValueStore& store,
                                                      const base::Preferences& preferences,
                                                      base::Instant now)
{
    const std::optional<QString> machine = storedFallbackMachineID(preferences);
    // The store is enumerated only without an identifier, since cooldownKeys() ignores the list
    // otherwise.
    const QList<QString> allKeys =
        machine ? QList<QString>() : store.dictionaryRepresentation().keys();
    double latest = 0.0;
    for (const QString& key : cooldownKeys(machine, allKeys)) {
        const double deadline = store.doubleValue(key).value_or(0.0);
        // NaN, infinite, zero and negative entries are passed over, so one bad value cannot hide a
        // valid deadline under another key.
        if (std::isfinite(deadline) && deadline > latest) {
            latest = deadline;
        }
    }
    if (!(latest > 0.0)) {
        return std::nullopt;
    }
    // With now at 10000, a stored 20000 becomes 13600 while 12000 stays as it is. A deadline
    // already past is returned unchanged, so the caller still has to compare it with now.
    return std::min(base::Instant::fromSecondsSince1970(latest), now + kLongestForeignCooldown);
}

void markCooldownUntil(base::Instant deadline, system::CloudKeyValueStore& store,
                       const base::Preferences& preferences)
{
    const std::optional<QString> machine = storedFallbackMachineID(preferences);
    const QString key = machine ? kCooldownKey + u'.' + *machine : kCooldownKey;
    // A stored deadline is not shortened: with 500 stored, 400 is dropped and 600 is written. A
    // missing key counts as 0.
    if (deadline.secondsSince1970 <= store.doubleValue(key).value_or(0.0)) {
        return;
    }
    if (store.setDouble(key, deadline.secondsSince1970)) {
        store.synchronize();
    }
}

} // namespace quillmere::sync
