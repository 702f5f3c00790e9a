#include "providers/deepseek/DeepSeekDetail.h"

#include "base/Clock.h"
#include "base/Logging.h"

#include <memory>
#include <utility>

namespace quillmere::providers::deepseek {

namespace {

constexpr double kReuseSeconds = 600.0;
constexpr double kStandInSeconds = 7200.0;

std::unique_ptr<DeepSeekDetail>& sharedDetail()
{
    static std::unique_ptr<DeepSeekDetail> detail;
    return detail;
}

QDate monthOf(const base::Calendar& calendar, base::Instant instant)
{
    const QDate date = calendar.date(instant);
    return QDate(date.year(), date.month(), 1);
}

} // namespace

DeepSeekDetail& DeepSeekDetail::shared()
{
    std::unique_ptr<DeepSeekDetail>& detail = sharedDetail();
    if (!detail) {
        detail = std::make_unique<DeepSeekDetail>();
    }
    return *detail;
}

void DeepSeekDetail::resetForTests()
{
    sharedDetail().reset();
}

QCoro::Task<DeepSeekService::DashboardResult> DeepSeekDetail::read(QString token,
                                                                   DeepSeekHosts hosts,
                                                                   base::Clock& clock,
                                                                   base::Calendar calendar)
{
    const QString fingerprint = base::fingerprint(token);
    const base::Instant now = clock.now();
    // A clock set back makes the reading younger, not unusable.
    const auto heldFor = [&fingerprint, now](const std::optional<Reading>& reading,
                                             double seconds) {
        return reading && reading->tokenFingerprint == fingerprint &&
               now - reading->fetchedAt < seconds;
    };
    if (heldFor(m_reading, kReuseSeconds)) {
        co_return std::as_const(m_reading->detail); // a copy: QCoro moves from lvalues
    }
    DeepSeekService::DashboardResult result =
        co_await DeepSeekService::readDashboard(token, hosts, now, calendar);
    // The shared reading may have been replaced while the requests ran: look it up afresh.
    std::optional<Reading>& reading = shared().m_reading;
    if (const auto* detail = std::get_if<DeepSeekPayloads::Detail>(&result)) {
        reading = Reading{*detail, now, fingerprint, monthOf(calendar, now)};
        co_return result;
    }
    if (std::get<DeepSeekPayloads::DetailFailure>(result) ==
        DeepSeekPayloads::DetailFailure::sessionExpired) {
        reading.reset();
        co_return result;
    }
    // Last month's figures are not this month's: they stand in only within the same month.
    if (heldFor(reading, kStandInSeconds) && reading->month == monthOf(calendar, clock.now())) {
        co_return std::as_const(reading->detail); // a copy: QCoro moves from lvalues
    }
    co_return result;
}

} // namespace quillmere::providers::deepseek
