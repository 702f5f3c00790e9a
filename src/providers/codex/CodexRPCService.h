#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexServiceError.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::codex {

class CodexRPCExchange;

// Reads the live limits and the plan of one Codex account from the Codex command-line
// program's app server: one child per read, three requests ("initialize",
// "account/rateLimits/read", "account/read"), then the child is stopped. A read takes at most
// 20 s in all; a second read while one runs is refused with busy. Lives on the main thread;
// one per Codex account view model. `clock` must outlive it.
class CodexRPCService : public QObject {
    Q_OBJECT

public:
    struct Snapshot {
        CodexRateLimits limits;
        std::optional<QString> plan;

        bool operator==(const Snapshot&) const = default;
    };
    struct Result {
        std::optional<Snapshot> snapshot;
        std::optional<CodexServiceError> error; // set exactly when `snapshot` is not
    };

    explicit CodexRPCService(base::Clock& clock, QObject* parent = nullptr);
    ~CodexRPCService() override;

    // One read. `configDir`, when given, becomes the child's CODEX_HOME.
    QCoro::Task<Result> fetchSnapshot(std::optional<QString> configDir);
    // Ends the read in flight, if any: the child's process tree is killed and the read
    // answers notRunning. Does nothing while no read runs.
    void cancelInFlight();

    // Used as it is, without any check; the program never sets it, tests do.
    std::optional<QString> binaryOverride;
    double deadline = 20.0;

    // The `codex` program: the override, else the cached search while it holds (a found
    // path while it stays executable, a failed search for 1800 s), else a new search.
    std::optional<QString> resolveBinaryPath();
    // The first executable of installedCandidates(), else `codex` on the PATH of the child
    // environment.
    static std::optional<QString> findBinary();
    static std::optional<QString> findBinary(const QString& home, const QString& pathVariable);
    // Where installers put the program, in the order it is looked for: "/usr/local/bin",
    // Homebrew on Linux ("/home/linuxbrew/.linuxbrew/bin"), ~/.local/bin, ~/.npm-global/bin,
    // "/usr/bin".
    static QStringList installedCandidates(const QString& home);
    // What the child gets on top of our environment: a PATH with Homebrew's Linux folder,
    // "/usr/local/bin" and ~/.local/bin appended, each folder once. `pathVariable` empty:
    // "/usr/bin:/bin".
    static QHash<QString, QString> childEnvironment(const QString& pathVariable,
                                                    const QString& home);

    // The "account/rateLimits/read" result; anything but an object gives empty limits.
    static CodexRateLimits decodeRateLimitsResult(const QJsonValue& result, base::Instant now);
    // "planType" of the "account/read" result's "account" object (or of the result itself),
    // else its text "plan".
    static std::optional<QString> planFromAccount(const QJsonValue& result);

private:
    struct BinaryLookup {
        std::optional<QString> path;
        base::Instant at;
    };

    base::Clock& m_clock;
    QPointer<CodexRPCExchange> m_inFlight;
    std::optional<BinaryLookup> m_binaryLookup;
};

} // namespace quillmere::providers::codex
