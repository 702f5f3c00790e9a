#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>

namespace quillmere::base {

inline constexpr QLatin1StringView kSystemDidWake{"QM.systemDidWake"};
inline constexpr QLatin1StringView kNetworkDidBecomeAvailable{"QM.networkDidBecomeAvailable"};

// Process-wide in-process broadcasts. The object lives on the main thread; post() may be
// called from any thread and its signals are always emitted later, on the main thread.
class Broadcasts : public QObject {
    Q_OBJECT

public:
    // Requires a QCoreApplication.
    static Broadcasts& instance();

    // Thread-safe. Emits posted(name) and, for a known name, its own signal too.
    void post(const QString& name);

Q_SIGNALS:
    void posted(const QString& name);
    void systemDidWake();
    void networkDidBecomeAvailable();

private:
    Broadcasts();
    void deliver(const QString& name);
};

} // namespace quillmere::base
