#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "providers/codex/CodexRateLimitWindow.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
struct UsagePace;
}

namespace quillmere::base {
class Calendar;
}
namespace quillmere::providers::codex {

// The parts of a Codex account's limits beside its two windows. Plain values with JSON forms
// whose keys are the field names; fromJson gives nullopt when a required key is missing or
// holds the wrong type. Readings take the current instant as `now`; any thread.

// The whole of `text` read as a finite decimal number below 10^15 in size, rounded half away
// from zero; nullopt otherwise (a leading blank or words included).
std::optional<qint64> codexWholeNumber(const QString& text);

struct CodexCredits {
    bool hasCredits = false;
    bool unlimited = false;
    std::optional<QString> balanceText;
    bool overageLimitReached = false;

    bool operator==(const CodexCredits&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexCredits> fromJson(const QJsonObject& json);

    // "Unlimited", "1250 credits" or "Available".
    QString summaryText() const;
};

// The monthly spend (credit) limit.
struct CodexSpendLimit {
    QString usedText;
    QString limitText;
    QString remainingText;
    double rawUsedPercent = 0.0;
    std::optional<base::Instant> resetsAt;
    std::optional<QString> source;

    bool operator==(const CodexSpendLimit&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexSpendLimit> fromJson(const QJsonObject& json);

    // "13/50".
    QString usageText() const;
    // "1,250 of 5,000 credits used", grouped in the user's locale.
    QString groupedUsageText() const;
    // The spend period is the calendar month before the reset, in `calendar`.
    core::UsagePace pace(base::Instant now, const base::Calendar& calendar) const;
    // Alert from 100 %, caution from 90 %, idle below 0.5 % or once the reset has passed.
    core::MenuBarDangerLevel dangerLevel(base::Instant now) const;
    // The limit as a 30-day window, for its percent and reset texts.
    CodexRateLimitWindow monthWindow() const;
};

// An extra limit on one metered feature; `name` is its identity.
struct CodexNamedLimit {
    QString name;
    QString meteredFeature;
    CodexRateLimitWindow primary;
    CodexRateLimitWindow secondary;

    bool operator==(const CodexNamedLimit&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexNamedLimit> fromJson(const QJsonObject& json);

    // The long window while it is in play, else the short one.
    const CodexRateLimitWindow& displayWindow(base::Instant now) const;
};

// One banked limit reset; `id` is its identity.
struct CodexBankedReset {
    QString id;
    QString resetType;
    QString status; // "available" while it can still be used
    base::Instant grantedAt;
    std::optional<base::Instant> expiresAt;
    std::optional<QString> title;
    std::optional<QString> detail;

    bool operator==(const CodexBankedReset&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexBankedReset> fromJson(const QJsonObject& json);

    static bool anyAvailable(const QList<CodexBankedReset>& resets);
};

} // namespace quillmere::providers::codex
