#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace quillmere::providers::cursor {

// The included usage of a Cursor plan's current cycle. Money in whole US cents, percents on a
// 0…100 scale. `limit` above 0 marks a dollar-limited plan, a `limit` of 0 or less with
// `isPercentOnly` true a percent-only plan, anything else a plan without a known limit.
struct CursorPlanUsage {
    qint64 totalSpend = 0;
    qint64 includedSpend = 0;
    qint64 remaining = 0;
    qint64 limit = 0;
    double autoPercentUsed = 0.0;
    double apiPercentUsed = 0.0;
    double totalPercentUsed = 0.0;
    std::optional<bool> isPercentOnly; // absent when the reply carried no plan usage

    bool operator==(const CursorPlanUsage&) const = default;

    // "$12/$20": spend and limit in whole dollars.
    QString spendText() const;

    // nullopt when a number cannot be written.
    std::optional<QJsonObject> toJson() const;
    // Every field required but `isPercentOnly`; nullopt otherwise.
    static std::optional<CursorPlanUsage> fromJson(const QJsonObject& json);
};

// One billing cycle of a Cursor account, as the web dashboard reports it.
struct CursorUsageSummary {
    CursorPlanUsage planUsage;
    base::Instant billingCycleStart; // 1970 when the service gave none
    base::Instant billingCycleEnd;   // also the reset; 1970 when the service gave none
    QString displayMessage;
    QString planType; // the service's spelling ("pro", "pro_plus"); empty until the profile
    bool isStudent = false;
    std::optional<QString> email;
    bool noUsageBasedAllowed = false;

    bool operator==(const CursorUsageSummary&) const = default;

    // totalPercentUsed when above 0, else spend against a limit of at least one cent, else 0.
    double usedPercent() const;
    // The share of the cycle gone by at `now`, 0…100; 0 for a cycle without length.
    double elapsedPercent(base::Instant now) const;
    bool isWithinPace(base::Instant now) const;
    double paceDelta(base::Instant now) const;
    // "Reset", "45m", "3h 5m", "2d 4h".
    QString resetCountdownText(base::Instant now) const;
    // "Safe at current pace", "~2d 3h until limit", or nothing.
    std::optional<QString> paceText(base::Instant now) const;
    QString planDisplayName() const;

    // Instants as seconds since 2001-01-01 (the cache files' coding); nullopt when a number
    // cannot be written.
    std::optional<QJsonObject> toJson() const;
    // Every field required but `email`; no partial result.
    static std::optional<CursorUsageSummary> fromJson(const QJsonObject& json);
};

// The account profile the dashboard reports beside the usage; not stored.
struct CursorStripeProfile {
    QString membershipType = QStringLiteral("free");
    bool isOnStudentPlan = false;
    QString subscriptionStatus;
    std::optional<QString> email;
    bool isTeamMember = false;

    bool operator==(const CursorStripeProfile&) const = default;
};

// What the Cursor menu-bar readout shows, in the order every list shows them.
enum class CursorDisplayMode {
    spending,
    percentage,
    remaining,
    percentageWithRate,
    percentageWithReset,
    apiPercent,
    autoPercent,
};

QString toRaw(CursorDisplayMode mode);
// Exactly one of the seven raw values, case included; nullopt for anything else.
std::optional<CursorDisplayMode> cursorDisplayModeFromRaw(QStringView raw);
const QList<CursorDisplayMode>& allCursorDisplayModes();

} // namespace quillmere::providers::cursor
