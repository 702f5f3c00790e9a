#pragma once

#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "providers/antigravity/AntigravityCLIQuota.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::antigravity {

// Tells the current Antigravity quota by running `agy -p /usage --output-format json`, but only
// when something of Antigravity changed since the last run; between changes it serves the rows
// it has. Callers that overlap share one read. Lives on the main thread; the file scans run on
// its own worker. Nothing is written to disk.
class AntigravityQuotaService : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        agyMissing,  // "Install agy to see the quota."
        agyNoAnswer, // "agy gave no quota. Check that agy is signed in."
    };

    struct Outcome {
        std::optional<QList<AntigravityCLIQuota::Row>> rows; // absent: `failure` says why
        Failure failure = Failure::agyNoAnswer;
        bool fresh = false;       // rows of a run made for this read, not served again
        bool startedHere = false; // false for a caller that joined a read already running

        bool operator==(const Outcome&) const = default;
    };

    static constexpr double kRunTimeout = 20.0;
    static constexpr double kKillGrace = 3.0;
    static constexpr double kChangePause = 300.0;
    static constexpr double kTurnPause = 1800.0; // after a failed run, for a new turn alone
    static constexpr qint64 kOutputLimit = 4 << 20;

    // `home` is the user's home folder; `clock` times the pauses and must outlive the service.
    // `processClock` (default: `clock`) times the runs of agy.
    AntigravityQuotaService(QString home, base::Clock& clock, base::Clock* processClock = nullptr,
                            QObject* parent = nullptr);
    ~AntigravityQuotaService() override;

    // One read: the stored rows while nothing changed, else a run of agy. After a failed run
    // agy runs again only once it or its files changed, or the application wrote a turn.
    QCoro::Task<Outcome> fetchQuota();

    static QString message(Failure failure);

Q_SIGNALS:
    void readFinished();

private:
    QCoro::Task<Outcome> readQuota();
    QCoro::Task<std::optional<QList<AntigravityCLIQuota::Row>>> runUsage(QString binary);

    const QString m_home;
    base::Clock& m_clock;        // outlives the service
    base::Clock& m_processClock; // outlives the service
    std::optional<AntigravityCLIQuota::Inputs> m_lastAttempt;
    std::optional<base::Instant> m_lastAttemptAt;
    bool m_lastSucceeded = false;
    std::optional<base::Instant> m_lastReadAt;
    QList<AntigravityCLIQuota::Row> m_lastRows;
    bool m_inFlight = false;
    Outcome m_lastOutcome;
    // Declared last: queued scans finish before the state they read goes.
    base::SerialExecutor m_worker{QStringLiteral("antigravity-quota")};
};

} // namespace quillmere::providers::antigravity
