#include "providers/secondary/SecondaryAccountViewModel.h"

#include "base/Clock.h"
#include "base/Observed.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"

namespace quillmere::providers::secondary {
namespace {

// A session that runs out sooner than this is worth a warning.
constexpr double kRunOutWarning = 1800.0; // seconds

} // namespace

SecondaryAccountViewModel::SecondaryAccountViewModel(accounts::AppAccount account, QObject* parent)
    : QObject(parent)
    , m_id(account.id)
    , m_account(std::move(account))
{
}

void SecondaryAccountViewModel::setAccount(const accounts::AppAccount& account)
{
    if (base::assignIfChanged(m_account, account)) {
        Q_EMIT accountChanged();
    }
}

void SecondaryAccountViewModel::setUseMockData(bool on)
{
    if (base::assignIfChanged(m_useMockData, on)) {
        Q_EMIT useMockDataChanged();
    }
}

void SecondaryAccountViewModel::start()
{
    m_started = true;
}

void SecondaryAccountViewModel::stop()
{
    m_started = false;
}

SecondaryClaudeAccountVM::SecondaryClaudeAccountVM(accounts::AppAccount account, QObject* parent)
    : SecondaryAccountViewModel(std::move(account), parent)
    , m_clock(&base::Clock::system())
    , m_sessionHistory(claude::UsageHistory::displayOnly({}, claude::UsageWindow::kSessionLength))
    , m_weeklyHistory(claude::UsageHistory::displayOnly({}, claude::UsageWindow::kWeekLength))
{
}

QString SecondaryClaudeAccountVM::dailyHistoryKey() const
{
    return claude::ClaudeDailyHistoryBackfillService::persistenceKey(account().configDir);
}

void SecondaryClaudeAccountVM::applyUsage(const claude::UsageLimits& limits, base::Instant at)
{
    m_usageLimits = limits;
    m_subscriptionType = limits.subscriptionType.value_or(QString());
    m_lastUpdated = at;
    m_errorMessage.reset();
    Q_EMIT usageChanged();
}

void SecondaryClaudeAccountVM::setErrorMessage(const std::optional<QString>& message)
{
    if (base::assignIfChanged(m_errorMessage, message)) {
        Q_EMIT usageChanged();
    }
}

bool SecondaryClaudeAccountVM::isWithinPace() const
{
    return !m_usageLimits || m_usageLimits->isWithinPace(m_clock->now());
}

core::MenuBarDangerLevel SecondaryClaudeAccountVM::dangerLevel() const
{
    using core::MenuBarDangerLevel;
    if (!m_usageLimits) {
        return MenuBarDangerLevel::Normal;
    }
    const base::Instant now = m_clock->now();
    const std::optional<claude::UsageWindow> session = sessionWindow();
    if (claude::ClaudeReadings::utilisation(session, now) >= 100.0 ||
        claude::ClaudeReadings::utilisation(weeklyWindow(), now) >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    if (!m_usageLimits->isWithinPace(now)) {
        return MenuBarDangerLevel::Caution;
    }
    const std::optional<double> runOut = m_usageLimits->secondsToLimit(now);
    return runOut && *runOut < kRunOutWarning ? MenuBarDangerLevel::Caution
                                              : MenuBarDangerLevel::Normal;
}

QColor SecondaryClaudeAccountVM::weeklyRateColor() const
{
    return windowRateColor(weeklyWindow(), m_clock->now());
}

QColor SecondaryClaudeAccountVM::sonnetRateColor() const
{
    return windowRateColor(m_usageLimits ? m_usageLimits->seven_day_sonnet : std::nullopt,
                           m_clock->now());
}

QColor SecondaryClaudeAccountVM::fableRateColor() const
{
    return windowRateColor(m_usageLimits ? m_usageLimits->fableWindow() : std::nullopt,
                           m_clock->now());
}

// An extra account has no sign-in, import or repair flow of its own yet.
QCoro::Task<> SecondaryClaudeAccountVM::signInWithBrowser()
{
    co_return;
}

QCoro::Task<> SecondaryClaudeAccountVM::importClaudeCodeCredentials()
{
    co_return;
}

QCoro::Task<> SecondaryClaudeAccountVM::runDoctor()
{
    co_return;
}

void SecondaryClaudeAccountVM::observeDisplayChanges(QObject* context,
                                                     std::function<void()> onChange)
{
    connect(this, &SecondaryClaudeAccountVM::usageChanged, context, onChange);
    connect(this, &SecondaryAccountViewModel::accountChanged, context, onChange);
}

} // namespace quillmere::providers::secondary
