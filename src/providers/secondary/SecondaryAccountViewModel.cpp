#include "providers/secondary/SecondaryAccountViewModel.h"

#include "base/Observed.h"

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

} // namespace quillmere::providers::secondary
