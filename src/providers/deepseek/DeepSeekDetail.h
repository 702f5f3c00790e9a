#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "providers/deepseek/DeepSeekService.h"

#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::deepseek {

// The last good DeepSeek dashboard reading of this process, with when it was taken and the
// fingerprint of the token it was read with (never the token). Readings are reused for 600 s;
// while the dashboard fails, the last reading of the same token and the same month stands in
// for up to 7200 s; a refused token empties it. Nothing is written to disk. Main thread.
class DeepSeekDetail {
public:
    static DeepSeekDetail& shared();
    static void resetForTests();

    QCoro::Task<DeepSeekService::DashboardResult> read(QString token, DeepSeekHosts hosts,
                                                       base::Clock& clock, base::Calendar calendar);

private:
    struct Reading {
        DeepSeekPayloads::Detail detail;
        base::Instant fetchedAt;
        QString tokenFingerprint;
        QDate month; // first day of the month the figures belong to
    };

    std::optional<Reading> m_reading;
};

} // namespace quillmere::providers::deepseek
