#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QSet>
#include <QString>

namespace quillmere::base {

inline constexpr QLatin1StringView kSystemDidWake{"QM.systemDidWake"};
inline constexpr QLatin1StringView kNetworkDidBecomeAvailable{"QM.networkDidBecomeAvailable"};
// Carries the preference keys that the settings sync changed.
inline constexpr QLatin1StringView kSettingsDidChange{"QM.iCloudSettingsDidChange"};

// Process-wide in-process broadcasts. The object lives on the main thread; post() may be
// called from any thread and its signals are always emitted later, on the main thread.
class Broadcasts : public QObject {
    Q_OBJECT

public:
    // Requires a QCoreApplication.
    static Broadcasts& instance();

    // Thread-safe. Emits posted(name) and, for a known name, its own signal too.
    void post(const QString& name);
    // Thread-safe. A broadcast with the changed keys as its information: emits
    // postedWithKeys(name, keys) and, for the settings sync, settingsDidChange(keys).
    void post(const QString& name, const QSet<QString>& keys);

Q_SIGNALS:
    void posted(const QString& name);
    void systemDidWake();
    void networkDidBecomeAvailable();
    void postedWithKeys(const QString& name, const QSet<QString>& keys);
    void settingsDidChange(const QSet<QString>& keys);

private:
    Broadcasts();
    void deliver(const QString& name);
    void deliver(const QString& name, const QSet<QString>& keys);
};

} // namespace quillmere::base
