#include "providers/hermes/HermesUsageStore.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "providers/hermes/HermesUsageReader.h"

#include <QPointer>

namespace quillmere::providers::hermes {

HermesUsageStore& HermesUsageStore::shared()
{
    static HermesUsageStore store;
    return store;
}

void HermesUsageStore::setMonth(const HermesUsage::Month& month)
{
    if (month == m_month) {
        return;
    }
    m_month = month;
    Q_EMIT monthChanged();
}

QCoro::Task<> HermesUsageStore::refresh()
{
    QPointer<HermesUsageStore> self(this);
    const base::Calendar calendar;
    const HermesUsage::Month month =
        co_await HermesUsageReader::shared().monthUsage(base::Clock::system().now(), calendar);
    if (self) {
        setMonth(month);
    }
}

} // namespace quillmere::providers::hermes
