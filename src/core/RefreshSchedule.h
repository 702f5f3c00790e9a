#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::core {

// The refresh runs of a polling tool view model: one pass at a time, with every ask that comes
// during a run folded into one more pass; a timed loop that starts a run after each wait; and a
// plain tick. The owner hands over its pass and keeps this object as a member, so no callback
// outlives the owner. Main thread; `clock` must outlive this object.
class RefreshSchedule : public QObject {
    Q_OBJECT

public:
    // When a run() asked for during a run ends: at once, or with the run it joined.
    enum class Join { atOnce, atRunEnd };

    // How long after the network went down requests are still held back.
    static constexpr double kOfflineGrace = 180.0;

    RefreshSchedule(base::Clock& clock, std::function<QCoro::Task<>()> pass, Join join,
                    QObject* parent = nullptr);
    ~RefreshSchedule() override; // ends the loop and the tick

    // Runs passes until no more is asked for. A call during a run asks for one more pass and
    // ends as `join` says.
    QCoro::Task<> run();
    bool isRunning() const { return m_running; }

    // Waits interval() seconds (read as each wait begins), having told `scheduled` when the run
    // is due, then runs; again and again until stop(). Replaces a loop already going.
    void startLoop(std::function<double()> interval, std::function<void(base::Instant)> scheduled);
    // Calls `tick` every `seconds` until stop(). Replaces a tick already going.
    void startTicks(double seconds, std::function<void()> tick);
    // Ends the loop and the tick; a run under way goes on.
    void stop();

    // Whether the network went down less than kOfflineGrace ago; an empty `offlineSince` is
    // never down.
    static bool isHeldOffline(const std::function<std::optional<base::Instant>()>& offlineSince,
                              base::Instant now);

Q_SIGNALS:
    // A run ended, after its last pass.
    void runEnded();

private:
    QCoro::Task<> loop(base::CancellationToken cancel);
    QCoro::Task<> ticks(double seconds, base::CancellationToken cancel);

    base::Clock& m_clock;
    const std::function<QCoro::Task<>()> m_pass;
    const Join m_join;
    std::function<double()> m_interval;
    std::function<void(base::Instant)> m_scheduled;
    std::function<void()> m_tick;
    base::CancellationToken m_loop;
    base::CancellationToken m_ticks;
    bool m_running = false;
    bool m_queued = false;
};

// The broadcasts a polling tool view model follows, each for as long as `context` lives: after
// a wake or when the network is back, `refresh` (queued, so it never runs inside the poster's
// call stack); `settingsSynced` with the preference keys another computer synced; and
// `historiesSynced` with the keys of the daily histories merged from other computers.
void followRefreshBroadcasts(QObject* context, std::function<void()> refresh,
                             std::function<void(const QSet<QString>&)> settingsSynced,
                             std::function<void(const QSet<QString>&)> historiesSynced);

} // namespace quillmere::core
