/*
 * Wraps plain C++ and Qt types in the store's variant on the way in and unwraps them on the way
 * out. Reads fetch the variant through value() and hand back a copy of the alternative asked for,
 * or nothing when the key is missing or holds another kind. Only the two number readers convert,
 * and only between integer and double. Writes go through setValue(), so its checks and failures
 * apply to each setter alike. No state is kept here.
 */
#include "base/StorageNotice.h"
#include "system/CloudFolderEntries.h"
#include "system/CloudKeyValueStore.h"

#include <QString>

#include <cmath>
#include <variant>

// The typed reads and writes of CloudKeyValueStore, over value() and setValue().
namespace quillmere::system {

std::optional<bool> CloudKeyValueStore::boolValue(const QString& key) const
{
    // get_if below returns a pointer into this optional, so it has to stay a named local while the
    // pointer is used.
    const std::optional<CloudValue> stored = value(key);
    // Numbers do not count as flags: a stored integer 1 reads as absent, not as true.
    const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

std::optional<qint64> CloudKeyValueStore::integer(const QString& key) const
{
    const std::optional<CloudValue> stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    // Tried before the double so that large integers come back exact, without a detour through
    // floating point.
    if (const qint64* whole = std::get_if<qint64>(&*stored)) {
        return *whole;
    }
    const double* number = std::get_if<double>(&*stored);
    // The truncation test turns away fractions and NaN, the bound turns away infinities and keeps
    // the cast below 2^63, past which it would be undefined. So 3.0 gives 3, while 2.5 and 1e19
    // give nothing.
    if (number && std::trunc(*number) == *number && std::abs(*number) < 9.2e18) {
        return static_cast<qint64>(*number);
    }
    return std::nullopt;
}

std::optional<double> CloudKeyValueStore::doubleValue(const QString& key) const
{
    const std::optional<CloudValue> stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (const double* number = std::get_if<double>(&*stored)) {
        return *number;
    }
    if (const qint64* whole = std::get_if<qint64>(&*stored)) {
        // Exact up to 2^53; beyond that the nearest double is returned, so 9007199254740993 reads
        // as 9007199254740992.
        return static_cast<double>(*whole);
    }
    return std::nullopt;
}

namespace {

// Matches the exact type without converting. Callers pass the temporary from value(), which
// outlives the call, and the result is a copy, so nothing points into it afterwards.
template <typename T>
std::optional<T> alternative(const std::optional<CloudValue>& stored)
{
    const T* held = stored ? std::get_if<T>(&*stored) : nullptr;
    return held ? std::optional<T>(*held) : std::nullopt;
}

} // namespace

std::optional<QString> CloudKeyValueStore::string(const QString& key) const
{
    return alternative<QString>(value(key));
}

std::optional<QByteArray> CloudKeyValueStore::data(const QString& key) const
{
    return alternative<QByteArray>(value(key));
}

std::optional<base::Instant> CloudKeyValueStore::date(const QString& key) const
{
    return alternative<base::Instant>(value(key));
}

std::optional<QJsonArray> CloudKeyValueStore::array(const QString& key) const
{
    return alternative<QJsonArray>(value(key));
}

std::optional<QJsonObject> CloudKeyValueStore::dictionary(const QString& key) const
{
    return alternative<QJsonObject>(value(key));
}

base::Status CloudKeyValueStore::setBool(const QString& key, bool value)
{
    return setValue(key, CloudValue(value));
}

base::Status CloudKeyValueStore::setInteger(const QString& key, qint64 value)
{
    return setValue(key, CloudValue(value));
}

base::Status CloudKeyValueStore::setDouble(const QString& key, double value)
{
    return setValue(key, CloudValue(value));
}

base::Status CloudKeyValueStore::setString(const QString& key, const QString& value)
{
    return setValue(key, CloudValue(value));
}

base::Status CloudKeyValueStore::setData(const QString& key, const QByteArray& value)
{
    return setValue(key, CloudValue(value));
}

base::StorageNotice::Attempt CloudKeyValueStore::attemptSetData(const QString& key,
                                                                const QByteArray& value)
{
    // Refused while the file stays listed for a write that failed (the folder unusable since),
    // a write is no news; refused with nothing listed (no folder chosen, the quota), it is.
    const QString folder = this->folder();
    // With no folder the path stays empty instead of becoming one under the file system's root.
    const QString path =
        folder.isEmpty() ? QString() : folder + u'/' + cloudfolder::fileNameForKey(key);
    // The lambda holds references to this call's arguments, so it must run before attempt()
    // returns and must not be stored.
    return base::StorageNotice::shared().attempt(
        path, [this, &key, &value] { return setData(key, value); });
}

base::Status CloudKeyValueStore::setDate(const QString& key, base::Instant value)
{
    return setValue(key, CloudValue(value));
}

base::Status CloudKeyValueStore::setArray(const QString& key, const QJsonArray& value)
{
    return setValue(key, CloudValue(value));
}

base::Status CloudKeyValueStore::setDictionary(const QString& key, const QJsonObject& value)
{
    return setValue(key, CloudValue(value));
}

} // namespace quillmere::system
