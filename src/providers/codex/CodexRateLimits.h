#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexLimitRecords.h"
#include "providers/codex/CodexRateLimitWindow.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillmere::providers::codex {

// Evidence that a window started afresh well before its announced reset: `id` is "session" or
// "long", "-" and the new reset in whole seconds since 1970.
struct CodexQuotaResetSignal {
    QString id;
    base::Instant detectedAt;

    bool operator==(const CodexQuotaResetSignal&) const = default;
};

// The limits of one Codex account at one moment. A plain value that its holder replaces whole;
// comparing whole records is how readers notice a change. Readings take the current instant as
// `now`; any thread.
struct CodexRateLimits {
    CodexRateLimitWindow primary;   // the short window (the five-hour session)
    CodexRateLimitWindow secondary; // the long window (the week)
    std::optional<CodexCredits> credits;
    std::optional<CodexSpendLimit> spendLimit;
    QList<CodexNamedLimit> namedLimits;
    std::optional<qint64> bankedResetCount;
    std::optional<QList<CodexBankedReset>> bankedResetRows;

    bool operator==(const CodexRateLimits&) const = default;

    // Sorts two windows into the short and the long slot by their length (a week or more is
    // long); a window of unknown length keeps the slot it was passed for when that is free.
    static CodexRateLimits fromWindows(const CodexRateLimitWindow& a,
                                       const CodexRateLimitWindow& b);

    // "namedLimits" always; the optional fields only when present; instants as seconds since
    // 2001.
    QJsonObject toJson() const;
    // nullopt when "primary" or "secondary" is missing, or any present key is mistyped; a
    // missing "namedLimits" reads as none.
    static std::optional<CodexRateLimits> fromJson(const QJsonObject& json);

    double peakUsedPercent(base::Instant now) const;
    double displayUsedPercent(base::Instant now) const;
    bool isWeeklyOnly(base::Instant now) const;
    QList<CodexNamedLimit> activeNamedLimits(base::Instant now) const;
    QList<base::Instant> allResetDates() const;
    // This reading completed with what `other` knows.
    CodexRateLimits filledIn(const CodexRateLimits& other) const;
    // This reading compared with the one before it; nullopt unless a window dropped by 5
    // points or more well before its announced reset and moved on.
    std::optional<CodexQuotaResetSignal> quotaResetSignal(const CodexRateLimits& previous,
                                                          base::Instant now) const;
};

} // namespace quillmere::providers::codex
