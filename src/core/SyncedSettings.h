#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::core {

// The settings another computer changed, as one view model takes them from the settings sync.
// A setting is read back only when the sync names its key, and handed to `take` (normally the
// setter a change made here goes through) only when it differs from the value held: our own
// write coming back takes nothing and writes nothing, and a stored value this computer cannot
// read keeps the one held. Built for one sync notice on the main thread; `preferences` must
// outlive it.
class SyncedSettings {
public:
    SyncedSettings(const base::Preferences& preferences, QSet<QString> keys);

    bool names(const QString& key) const { return m_keys.contains(key); }

    // A switch; absent or not a bool reads as `fallback`.
    template <typename Take>
    void flag(const QString& key, bool held, bool fallback, Take take) const
    {
        if (names(key)) {
            hand(held, std::optional<bool>(storedBool(key).value_or(fallback)), take);
        }
    }
    // A text; absent or not a text keeps `held`.
    template <typename Take>
    void text(const QString& key, const QString& held, Take take) const
    {
        if (names(key)) {
            hand(held, storedText(key), take);
        }
    }
    // One of a choice's raw values, decoded by `fromRaw` (nullopt for a text it does not know);
    // absent, not a text or unknown keeps `held`.
    template <typename T, typename FromRaw, typename Take>
    void choice(const QString& key, const T& held, FromRaw fromRaw, Take take) const
    {
        value(
            key, held,
            [this, &key, &fromRaw]() -> std::optional<T> {
                const std::optional<QString> raw = storedText(key);
                return raw ? std::optional<T>(fromRaw(*raw)) : std::nullopt;
            },
            take);
    }
    // Any other setting: `read` returns the stored value, or nullopt when there is none this
    // computer can read, which keeps `held`.
    template <typename T, typename Read, typename Take>
    void value(const QString& key, const T& held, Read read, Take take) const
    {
        if (names(key)) {
            hand(held, std::optional<T>(read()), take);
        }
    }

private:
    template <typename T, typename Take>
    static void hand(const T& held, const std::optional<T>& stored, Take& take)
    {
        if (stored && *stored != held) {
            take(*stored);
        }
    }
    std::optional<bool> storedBool(const QString& key) const;
    std::optional<QString> storedText(const QString& key) const;

    const base::Preferences& m_preferences;
    const QSet<QString> m_keys;
};

} // namespace quillmere::core
