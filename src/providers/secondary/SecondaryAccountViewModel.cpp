#include "providers/secondary/SecondaryAccountViewModel.h"

#include "base/Observed.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"

namespace quillmere::providers::secondary {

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

QString SecondaryClaudeAccountVM::subscriptionType() const
{
    return m_usageLimits ? m_usageLimits->subscriptionType.value_or(QString()) : QString();
}

QString SecondaryClaudeAccountVM::dailyHistoryKey() const
{
    return claude::ClaudeDailyHistoryBackfillService::persistenceKey(account().configDir);
}

void SecondaryClaudeAccountVM::applyUsage(const claude::UsageLimits& limits, base::Instant at)
{
    m_usageLimits = limits;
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

} // namespace quillmere::providers::secondary
