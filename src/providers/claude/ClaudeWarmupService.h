#pragma once

#include "base/Instant.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::claude {

// Starts a Claude five-hour window by running Claude Code's `claude` program once with a tiny
// prompt, and tells whether that program is installed. Each call is independent: the program
// is looked up again every time and nothing stops two runs at once.
//
// Lives on the main thread; the child processes run through ChildProcess, which drains both
// pipes while they run and kills a child that ignores SIGTERM after the grace period.
class ClaudeWarmupService : public QObject {
    Q_OBJECT

public:
    // The outcome of a run; `idle` and `running` only describe the service.
    struct Status {
        enum class Kind { success, failure, idle, running };
        Kind kind = Kind::idle;
        base::Instant at;            // success only
        std::optional<QString> note; // success only: why it was a partial success
        QString message;             // failure only, shown as it is

        static Status success(base::Instant at, std::optional<QString> note = {});
        static Status failure(QString message);

        bool operator==(const Status&) const = default;
    };

    static inline const QString kLastSuccessKey = QStringLiteral("QM.warmup.lastSuccessAt");
    static constexpr double kGraceSeconds = 0.5;
    static constexpr double kLookupTimeoutSeconds = 10.0;
    static constexpr int kMaxDetailLength = 240;

    // `clock` and `preferences` must outlive the service. `candidates` are checked in order
    // before `lookupShell` is asked with "-lc" for `command -v claude`.
    ClaudeWarmupService(base::Clock& clock, base::Preferences& preferences, QStringList candidates,
                        QString lookupShell, QObject* parent = nullptr);
    // Over the system clock, the program's preferences, the usual install places below HOME
    // and /bin/bash. Created on first use.
    static ClaudeWarmupService& shared();

    // The fixed places `claude` is installed to, in the order they are checked.
    static QStringList defaultCandidates(const QString& home);

    const Status& status() const { return m_status; }
    std::optional<base::Instant> lastSuccessAt() const { return m_lastSuccessAt; }

    QCoro::Task<bool> isClaudeAvailable();
    // True exactly when the program was found and the run ended in success.
    QCoro::Task<bool> warmUp(double timeout);

    // The program's absolute path; nullopt when neither a candidate nor the shell knows it.
    QCoro::Task<std::optional<QString>> findClaudeBinary();
    // success or failure, never idle or running.
    QCoro::Task<Status> runClaude(QString path, double timeout);

private:
    base::Clock& m_clock; // owned by the application
    const QStringList m_candidates;
    const QString m_lookupShell;
    Status m_status;
    std::optional<base::Instant> m_lastSuccessAt;
};

} // namespace quillmere::providers::claude
