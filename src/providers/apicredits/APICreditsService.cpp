#include "providers/apicredits/APICreditsService.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/DollarText.h"
#include "base/Logging.h"
#include "providers/keys/APICreditBudget.h"
#include "providers/keys/APIKeyStore.h"

#include <algorithm>
#include <memory>

namespace quillmere::providers::apicredits {

namespace {

using Vendor = APICreditsService::Vendor;
using core::ProviderMeter;

constexpr double kHistoryLifetime = 1800.0;
constexpr int kHistoryDays = 30;

keys::APIKeyStore keyStore(Vendor vendor)
{
    return vendor == Vendor::anthropic ? keys::APIKeyStore::forTool(core::ToolID::AnthropicAPI)
                                       : keys::APIKeyStore::forTool(core::ToolID::OpenAIAPI);
}

QString needsKeySentence(Vendor vendor, const APICreditsHosts& hosts)
{
    if (vendor == Vendor::anthropic) {
        return QStringLiteral("Add an Anthropic Admin key in Settings → Providers → Anthropic API "
                              "(or set ANTHROPIC_ADMIN_KEY). Create one at ") +
               hosts.anthropicConsole + QStringLiteral("/settings/admin-keys.");
    }
    return QStringLiteral("Add an OpenAI Admin key in Settings → Providers → OpenAI API (or set "
                          "OPENAI_ADMIN_KEY). Create one at ") +
           hosts.openAIConsole + QStringLiteral("/settings/organization/admin-keys.");
}

// The sum of the non-negative day values in [from, to).
double spendBetween(const APICreditsService::DaySpend& days, base::Instant from, base::Instant to)
{
    double sum = 0.0;
    for (auto day = days.cbegin(); day != days.cend(); ++day) {
        const double start = static_cast<double>(day.key());
        if (start >= from.secondsSince1970 && start < to.secondsSince1970) {
            sum += std::max(0.0, day.value());
        }
    }
    return sum;
}

ProviderMeter dollarMeter(const char* id, const char* label, double used)
{
    ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = ProviderMeter::Kind::DollarValue;
    meter.used = used;
    return meter;
}

std::unique_ptr<APICreditsService::HistoryCache>& sharedHistory()
{
    static std::unique_ptr<APICreditsService::HistoryCache> cache;
    return cache;
}

} // namespace

APICreditsService::HistoryCache& APICreditsService::HistoryCache::shared()
{
    std::unique_ptr<HistoryCache>& cache = sharedHistory();
    if (!cache) {
        cache = std::make_unique<HistoryCache>();
    }
    return *cache;
}

void APICreditsService::HistoryCache::resetForTests()
{
    sharedHistory().reset();
}

std::optional<APICreditsService::HistoryCache::Entry>
APICreditsService::HistoryCache::entry(const Tag& tag, base::Instant now) const
{
    const auto found = m_entries.constFind(tag.tool);
    if (found == m_entries.cend() || !(found->tag == tag)) {
        return std::nullopt;
    }
    const double age = now - found->fetchedAt;
    if (age < 0.0 || age >= kHistoryLifetime) {
        return std::nullopt;
    }
    return *found;
}

void APICreditsService::HistoryCache::store(Entry entry)
{
    m_entries.insert(entry.tag.tool, std::move(entry));
}

APICreditsService::APICreditsService(Vendor vendor, base::Clock& clock,
                                     base::Preferences& preferences, APICreditsHosts hosts)
    : m_vendor(vendor)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_hosts(std::move(hosts))
{
}

core::ToolID APICreditsService::tool(Vendor vendor)
{
    return vendor == Vendor::anthropic ? core::ToolID::AnthropicAPI : core::ToolID::OpenAIAPI;
}

QString APICreditsService::vendorName(Vendor vendor)
{
    return vendor == Vendor::anthropic ? QStringLiteral("Anthropic") : QStringLiteral("OpenAI");
}

bool APICreditsService::isConfigured() const
{
    return keyStore(m_vendor).status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> APICreditsService::fetch()
{
    // Members are copied before the first await and `this` is not touched after it: the view
    // model owning the service may be gone when a request comes back.
    const Vendor vendor = m_vendor;
    base::Clock& clock = m_clock;
    base::Preferences& preferences = m_preferences;
    const APICreditsHosts hosts = m_hosts;
    core::ProviderFetchOutcome outcome;
    const keys::APIKeyStore store = keyStore(vendor);
    const std::optional<keys::APIKeyStore::Resolved> key = co_await store.resolved();
    if (!key) {
        outcome.state = core::ProviderConnectionState::needsKey(needsKeySentence(vendor, hosts));
        co_return outcome;
    }
    const QString what =
        QStringLiteral("Your ") + vendorName(vendor) + QStringLiteral(" Admin key");
    if (const std::optional<QString> refusal = key->refusal(what, vendor == Vendor::openAI)) {
        outcome.state = core::ProviderConnectionState::invalidKey(*refusal);
        co_return outcome;
    }
    const keys::APICreditBudget budget = keys::APICreditBudget::load(tool(vendor), preferences);
    const std::pair<base::Instant, base::Instant> period =
        keys::APICreditBudget::currentPeriod(budget.renewalDay, clock.now());
    const MonthSpend total = co_await fetchMonthSpend(key->key, vendor, period.first, hosts);
    if (!total.dollars) {
        outcome.state = total.failure;
        co_return outcome;
    }
    const std::optional<DaySpend> days = co_await dailyHistory(key->key, vendor, clock, hosts);
    std::optional<SpendWindows> windows;
    if (days) {
        windows = spendWindows(*days, period.first, clock.now(), *total.dollars);
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = buildMeters(budget.amount, period, windows, *total.dollars);
    snapshot.refreshedAt = clock.now();
    snapshot.menuBarMeterID = snapshot.meters.front().id;
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

QCoro::Task<std::optional<APICreditsService::DaySpend>>
APICreditsService::dailyHistory(QString key, Vendor vendor, base::Clock& clock,
                                APICreditsHosts hosts)
{
    const base::Calendar calendar = base::Calendar::utc();
    const base::Instant today = calendar.startOfDay(clock.now());
    const HistoryCache::Tag tag{tool(vendor), base::fingerprint(key), today};
    if (const std::optional<HistoryCache::Entry> cached =
            HistoryCache::shared().entry(tag, clock.now())) {
        co_return cached->days;
    }
    const base::Instant start = calendar.addDays(today, -kHistoryDays);
    std::optional<DaySpend> days = co_await fetchDailySpend(key, vendor, start, today, hosts);
    HistoryCache::shared().store(HistoryCache::Entry{tag, clock.now(), days});
    co_return days;
}

APICreditsService::SpendWindows APICreditsService::spendWindows(const DaySpend& days,
                                                                base::Instant periodStart,
                                                                base::Instant now,
                                                                double periodTotal)
{
    const base::Calendar calendar = base::Calendar::utc();
    const base::Instant today = calendar.startOfDay(now);
    SpendWindows windows;
    // The history never holds today: today is the period total less the period's whole days.
    windows.today = std::max(0.0, periodTotal - spendBetween(days, periodStart, today));
    windows.yesterday = spendBetween(days, calendar.addDays(today, -1), today);
    windows.last7 = spendBetween(days, calendar.addDays(today, -6), today) + windows.today;
    windows.last30 = spendBetween(days, calendar.addDays(today, -29), today) + windows.today;
    return windows;
}

QList<ProviderMeter> APICreditsService::buildMeters(std::optional<double> budgetAmount,
                                                    std::pair<base::Instant, base::Instant> period,
                                                    const std::optional<SpendWindows>& windows,
                                                    double periodTotal)
{
    QList<ProviderMeter> meters;
    if (budgetAmount && *budgetAmount > 0.0) {
        const double amount = *budgetAmount;
        ProviderMeter credits;
        credits.id = QStringLiteral("credits");
        credits.label = QStringLiteral("API credits");
        credits.kind = ProviderMeter::Kind::Percent;
        credits.used = periodTotal / amount * 100.0;
        credits.limit = amount;
        credits.resetAt = period.second;
        credits.windowSeconds = period.second - period.first;
        credits.text = QStringLiteral("%1 of %2 left")
                           .arg(base::dollarText(std::max(0.0, amount - periodTotal), 2),
                                base::dollarText(amount, 2));
        meters.append(credits);
    }
    ProviderMeter spent = dollarMeter("spent", "Spent this month", periodTotal);
    spent.resetAt = period.second;
    meters.append(spent);
    if (windows) {
        meters.append(dollarMeter("today", "Today", windows->today));
        meters.append(dollarMeter("yesterday", "Yesterday", windows->yesterday));
        meters.append(dollarMeter("last7", "Last 7 days", windows->last7));
        meters.append(dollarMeter("last30", "Last 30 days", windows->last30));
    }
    return meters;
}

} // namespace quillmere::providers::apicredits
