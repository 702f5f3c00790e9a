/*
 * Reads take the value stored under the setting's key and check it before returning it; writes
 * hand the value to the preferences as given. The range is therefore applied on reading alone, so
 * a number stored outside it stays stored while every read gives the default.
 */
#include "model/StoredSetting.h"

#include "base/Preferences.h"

#include <cmath>

namespace quillmere::ui::settings {

bool BoolSetting::read(const base::Preferences& preferences) const
{
    return preferences.boolValue(name()).value_or(fallback);
}

void BoolSetting::write(base::Preferences& preferences, bool value) const
{
    preferences.setBool(name(), value);
}

qint64 IntSetting::read(const base::Preferences& preferences) const
{
    const std::optional<qint64> stored = preferences.integer(name());
    // Both bounds are inclusive, and a value beyond them is replaced, not clamped: with a range of
    // 1 to 10 and a default of 5, a stored 12 reads as 5.
    if (!stored || *stored < minimum || *stored > maximum) {
        return fallback;
    }
    return *stored;
}

void IntSetting::write(base::Preferences& preferences, qint64 value) const
{
    preferences.setInteger(name(), value);
}

double DoubleSetting::read(const base::Preferences& preferences) const
{
    const std::optional<double> stored = preferences.doubleValue(name());
    // NaN compares false with both bounds, so without the finite test it would pass as in range.
    if (!stored || !std::isfinite(*stored) || *stored < minimum || *stored > maximum) {
        return fallback;
    }
    return *stored;
}

void DoubleSetting::write(base::Preferences& preferences, double value) const
{
    preferences.setDouble(name(), value);
}

QString TextSetting::read(const base::Preferences& preferences) const
{
    return preferences.string(name()).value_or(QString::fromLatin1(fallback));
}

QString TextSetting::readOneOf(const base::Preferences& preferences, const QStringList& raws) const
{
    const QString stored = read(preferences);
    // The default is returned without being looked up in `raws`, and the match is case-sensitive.
    return raws.contains(stored) ? stored : QString::fromLatin1(fallback);
}

void TextSetting::write(base::Preferences& preferences, const QString& value) const
{
    preferences.setString(name(), value);
}

} // namespace quillmere::ui::settings
