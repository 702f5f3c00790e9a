#pragma once

#include "base/Instant.h"
#include "core/ConnectionDoctorOutcome.h"
#include "core/MenuBarDangerLevel.h"
#include "core/UsageHistory.h"
#include "core/UsagePace.h"
#include "core/UsageSnapshotStore.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::forecast {
struct UsageVsUsual;
struct WeekForecast;
} // namespace quillmere::forecast

namespace quillmere::providers::claude {

// How the Claude views read one Claude account, the primary one or an extra one, so both show
// the same cards. Implemented by main-thread QObjects; every member is read on the main thread.
// Views learn of changes through observeDisplayChanges() and redraw.
//
// The asynchronous actions return a task the caller may drop: progress and outcome are read
// through the flags (isLoggingIn, isImportingCredentials, isRunningDoctor) and errorMessage.
class ClaudeUsageDisplayable {
public:
    virtual ~ClaudeUsageDisplayable();

    virtual const std::optional<UsageLimits>& usageLimits() const = 0;
    virtual const std::optional<ParseResult>& tokenData() const = 0;
    // Raised when texts derived from reset instants must be recomputed.
    virtual qint64 resetDisplayEpoch() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool isRateLimited() const = 0;
    virtual const std::optional<base::Instant>& rateLimitRetryAt() const = 0;
    // A complete sentence, shown verbatim.
    virtual const std::optional<QString>& errorMessage() const = 0;
    virtual std::optional<base::Instant> lastUpdated() const = 0;
    // The time the shown reading stands for; lastUpdated() unless replaced.
    virtual std::optional<base::Instant> effectiveLastUpdated() const;
    virtual const std::optional<base::Instant>& lastActivityAt() const = 0;
    virtual const std::optional<base::Instant>& nextRefreshAt() const = 0;
    // No usable credentials: the account needs a sign-in. Not the tool list's needsSetup(),
    // which a view model may answer differently.
    virtual bool isSetupNeeded() const = 0;
    virtual bool requiresReconnect() const = 0;
    virtual bool claudeCodeNeedsReconnect() const = 0;
    virtual const QString& subscriptionType() const = 0;
    virtual bool isWithinPace() const = 0;
    virtual bool showTokenDetails() const = 0;
    virtual bool isPrimary() const = 0;
    virtual QString configDir() const = 0;
    virtual std::optional<QString> accountLabel() const = 0;
    // When the sign-in stops being valid; none unless replaced.
    virtual std::optional<base::Instant> signInEndsAt() const;
    virtual bool signInLifetimeEnded() const = 0;
    virtual std::optional<QString> sharedLoginPeerName() const = 0;
    virtual core::MenuBarDangerLevel dangerLevel() const = 0;
    virtual QColor weeklyRateColor() const = 0;
    virtual QColor sonnetRateColor() const = 0;
    virtual QColor fableRateColor() const = 0;
    virtual const core::UsageHistory& sessionHistory() const = 0;
    virtual const core::UsageHistory& weeklyRateHistory() const = 0;
    virtual const history::DailyUsageHistory& dailyUsageHistory() const = 0;
    virtual const sync::DataOrigin& dataOrigin() const = 0;
    virtual bool isMirroringPeer() const = 0;
    virtual bool isLoggingIn() const = 0;
    virtual QCoro::Task<> signInWithBrowser() = 0;
    virtual void openClaudeCodeSignIn() = 0;
    virtual void recheckClaudeCodeAuth() = 0;
    virtual bool isImportingCredentials() const = 0;
    virtual QCoro::Task<> importClaudeCodeCredentials() = 0;
    virtual bool isRunningDoctor() const = 0;
    virtual QCoro::Task<> runDoctor() = 0;
    // What the doctor's last run found, until the next run; none unless replaced.
    virtual std::optional<core::ConnectionDoctorOutcome> lastDoctorOutcome() const;

    // Shared members, recomputed from the members above on every read.

    // The seven-day window, else the scoped "weekly_all" one; none without limits.
    std::optional<UsageWindow> weeklyWindow() const;
    // The five-hour window, else the scoped "session" one; none without limits.
    std::optional<UsageWindow> sessionWindow() const;
    // The weekly series when the limits are read through their weekly window, else the
    // five-hour series (also without limits).
    core::UsageHistory paceHistory() const;
    // The weekly window's pace; none without a weekly window. Its outlook band comes from
    // usualWeekForecast() and is absent while that gives none.
    std::optional<core::UsagePace> weekForecastPace(base::Instant now) const;
    // Where the weekly window will end, from this account's usual week; none unless replaced.
    virtual std::optional<forecast::WeekForecast> usualWeekForecast(base::Instant now) const;
    // This week, the past weeks and today's session against the usual; none unless replaced.
    virtual std::optional<forecast::UsageVsUsual> usageVsUsual(base::Instant now) const;

    // Calls `onChange` on the main thread after any member above changed, for as long as
    // `context` lives.
    virtual void observeDisplayChanges(QObject* context, std::function<void()> onChange) = 0;

protected:
    ClaudeUsageDisplayable() = default;

    // Green while `window` is used no faster than its share of the week has gone by, else
    // orange; green without a window or a reset ahead.
    static QColor windowRateColor(const std::optional<UsageWindow>& window, base::Instant now);
};

} // namespace quillmere::providers::claude
