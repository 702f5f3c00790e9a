#pragma once

#include "base/Instant.h"
#include "system/CloudRecordStore.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::sync {

// This computer's record for the web view in the user's record database: one request at a
// time, never before the back-off time, and stopped by failures that retrying cannot mend
// until the web setting changes. Linux has no record database, so with the program's own store
// nothing is ever sent. The mirror push stages each new upload here. Main thread.
class WebMirror {
public:
    struct Upload {
        QByteArray envelope;
        QString machineID;
        QString machineLabel;
        base::Instant pushedAt;
    };

    // What a failed request leads to.
    struct Decision {
        enum class Kind { stop, done, retry };
        Kind kind = Kind::retry;
        double delay = 0.0; // retry only
        bool networkError = false;

        bool operator==(const Decision&) const = default;
    };

    static inline const QString kHasRecordKey = QStringLiteral("QM.web.hasRecord");
    static inline const QString kRecordType = QStringLiteral("UsageReading");

    // A null entry stands for the program's own object. What is given must outlive the mirror.
    struct Environment {
        system::CloudRecordStore* records = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
    };

    WebMirror();
    explicit WebMirror(Environment environment);
    static WebMirror& shared();

    // Sends the pending upload, unless there is no database, a request is out, the mirror is
    // stopped or the back-off time lies ahead (the upload then waits).
    void saveRecord(base::Instant now);
    // Deletes this computer's record, under the same conditions.
    void removeRecord(const QString& machineID, base::Instant now);
    // Forgets failures and the stop, as when the web setting changes.
    void resetRetryState();
    // The mirror push tells whether the web setting is on; a failed save while it is off is
    // dropped.
    void setSwitchOn(bool on) { m_switchOn = on; }

    // Network errors retry with back-off (60 s doubling to 1800 s); errors retrying cannot mend
    // stop; an unknown record on removal is done; eight failures in a row that are not network
    // errors stop; a requested retry-after is honoured up to 1800 s.
    static Decision decide(const system::CloudRecordError& error, bool isRemoval, int failureCount,
                           int nonNetworkFailureCount);

    std::optional<Upload> pendingUpload;
    bool isStopped() const { return m_stopped; }
    bool isInFlight() const { return m_inFlight; }
    base::Instant nextAttemptAt() const { return m_nextAttemptAt; }
    int failureCount() const { return m_failureCount; }

private:
    bool mayStart(base::Instant now) const;
    void handleFailure(const system::CloudRecordError& error, bool isRemoval);
    void handleSuccess();

    Environment m_environment;
    bool m_inFlight = false;
    bool m_stopped = false;
    int m_failureCount = 0;
    int m_nonNetworkFailureCount = 0;
    base::Instant m_nextAttemptAt = base::Instant::distantPast();
    std::optional<bool> m_switchOn;
};

} // namespace quillmere::sync
