#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::services {

// What crash reporting has done, kept under "QM.crashReports.state" as the UTF-8 JSON object of
// the record (instants as seconds since 2001): the instant from which crashes may be sent, the
// reports already sent and the recent sends.
struct CrashReportPolicy {
    base::Instant since;
    QStringList sent;            // oldest first, at most 100
    QList<base::Instant> sentAt; // the last 24 hours' sends, oldest first, at most 5

    bool operator==(const CrashReportPolicy&) const = default;

    // None when the key is missing or its value is not such an object with all three keys.
    static std::optional<CrashReportPolicy> load(const base::Preferences& preferences);
    void save(base::Preferences& preferences) const;

    // Sends still allowed now: 5 less the sends of the last 24 hours, never below 0.
    int remaining(base::Instant now) const;
    // Records the send of `identifier` at `now`: the last 100 identifiers and the last 24
    // hours' sends (at most 5) are kept.
    void markSent(const QString& identifier, base::Instant now);

    // Whether sending is on: "QM.sendCrashReports", on unless the user turned it off.
    static bool isSendingEnabled(const base::Preferences& preferences);
    // Turning sending on moves `since` to `now`, so crashes from before are never sent; turning
    // it off touches only the preference.
    static void setSendingEnabled(base::Preferences& preferences, bool enabled, base::Instant now);

    static constexpr int kDailyAllowance = 5;
    static constexpr int kSentMemory = 100;
    static constexpr double kDay = 86400.0;

    static inline const QString kStateKey = QStringLiteral("QM.crashReports.state");
    static inline const QString kEnabledKey = QStringLiteral("QM.sendCrashReports");
};

} // namespace quillmere::services
