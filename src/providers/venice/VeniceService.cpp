/*
 * Fetches the balances behind a Venice key and turns them into meters. fetch sends the keyed
 * request, answers 401 and 403 with its own texts and hands the other replies to
 * keyedBalanceOutcome, along with a reader that runs balances and then meters. balances accepts
 * partial data and meters counts the gaps as zero, while number decides what is an amount at all.
 */
#include "providers/venice/VeniceService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/KeyedBalanceRequest.h"

#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace quillmere::providers::venice {

namespace {

using State = core::ProviderConnectionState;
using core::ProviderMeter;

ProviderMeter veniceDollarMeter(const char* id, const char* label, double used)
{
    ProviderMeter meter;
    meter.id = QString::fromLatin1(id);
    meter.label = QString::fromLatin1(label);
    meter.kind = ProviderMeter::Kind::DollarValue;
    meter.used = used;
    return meter;
}

} // namespace

VeniceService::VeniceService(base::Clock& clock, VeniceHosts hosts)
    : m_clock(clock)
    , m_hosts(std::move(hosts))
{
}

bool VeniceService::isConfigured() const
{
    return m_keyStore.status() != keys::APIKeyStore::Status::notSet;
}

// Takes a JSON number or a number written as text, so 12.5 and " 12.5 " both give 12.5. Anything
// else gives nullopt, which is kept apart from zero: balances needs the difference to tell an
// unreadable amount from an empty one.
std::optional<double> VeniceService::number(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    // The C locale still reads "1,000" as a thousand unless told not to.
    static const QLocale plain = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    bool ok = false;
    const double parsed = plain.toDouble(value.toString().trimmed(), &ok);
    // Text such as "inf" or "nan" can parse with ok set, so finiteness is tested here too.
    return ok && std::isfinite(parsed) ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<VeniceService::Balances> VeniceService::balances(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1StringView("data"));
    if (!data.isObject()) {
        return std::nullopt;
    }
    const QJsonValue balancesValue = data.toObject().value(QLatin1StringView("balances"));
    if (!balancesValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject amounts = balancesValue.toObject();
    Balances result;
    result.usd = number(amounts.value(QLatin1StringView("USD")));
    result.diem = number(amounts.value(QLatin1StringView("DIEM")));
    result.bundledCredits = number(amounts.value(QLatin1StringView("BUNDLED_CREDITS")));
    // One readable amount is enough; a reply with none counts as unreadable rather than as a
    // balance of zero.
    if (!result.usd && !result.diem && !result.bundledCredits) {
        return std::nullopt;
    }
    const QJsonValue permitted = data.toObject().value(QLatin1StringView("accessPermitted"));
    // Only an explicit false blocks; an absent or non-boolean value counts as permitted.
    result.accessPermitted = permitted.isBool() ? permitted.toBool() : true;
    return result;
}

// The total is listed even when it is zero, followed by a meter for each part above zero. With 5
// USD, no DIEM and 2.5 bundled credits the list is Balance 7.5, Bundled credits 2.5, USD credit 5.
QList<ProviderMeter> VeniceService::meters(const Balances& balances)
{
    const double total = balances.usd.value_or(0.0) + balances.diem.value_or(0.0) +
                         balances.bundledCredits.value_or(0.0);
    QList<ProviderMeter> list{veniceDollarMeter("balance", "Balance", total)};
    // The test also proves that the optional holds a value, since an absent one counts as 0.0 and
    // fails it; the two tests below work the same way.
    if (balances.diem.value_or(0.0) > 0.0) {
        list.append(veniceDollarMeter("diem", "DIEM today", *balances.diem));
    }
    if (balances.bundledCredits.value_or(0.0) > 0.0) {
        list.append(veniceDollarMeter("bundled", "Bundled credits", *balances.bundledCredits));
    }
    if (balances.usd.value_or(0.0) > 0.0) {
        list.append(veniceDollarMeter("usd", "USD credit", *balances.usd));
    }
    if (!balances.accessPermitted) {
        ProviderMeter status;
        status.id = QStringLiteral("status");
        status.label = QStringLiteral("Requests");
        status.kind = ProviderMeter::Kind::Text;
        // Tells a key that is refused despite a balance from one that has nothing left.
        status.text = total > 0.0 ? QStringLiteral("Blocked") : QStringLiteral("Out of credits");
        status.textColorHex = QStringLiteral("FF9F0A");
        list.append(status);
    }
    return list;
}

QCoro::Task<core::ProviderFetchOutcome> VeniceService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const VeniceHosts hosts = m_hosts;
    const keys::APIKeyStore store = m_keyStore;
    // The lambda holds its own copy of hosts, so the text can be built at any point of the awaited
    // request without touching the service.
    keys::KeyedBalanceTexts texts{[hosts] {
                                      return QStringLiteral(
                                                 "Add a Venice API key in Settings → Providers → "
                                                 "Venice (or set VENICE_API_KEY). Create one at ") +
                                             hosts.apiSettings + QLatin1Char('.');
                                  },
                                  QStringLiteral("Your Venice API key"), QStringLiteral("Venice")};
    const std::optional<QUrl> url =
        providerUrl(hosts.api, QStringLiteral("/api/v1/api_keys/rate_limits"));
    const keys::KeyedReply keyed = co_await keys::sendKeyedBalanceRequest(store, url, texts);
    core::ProviderFetchOutcome outcome;
    // A request that already ended in a state of its own is passed on as it is, before the status
    // is examined.
    if (keyed.ending) {
        outcome.state = *keyed.ending;
        co_return outcome;
    }
    // 401 and 403 are handled ahead of keyedBalanceOutcome because their texts point to the
    // settings page of the configured host, and a 403 asks for a different remedy than a rejected
    // key.
    if (keyed.reply.status == 401) {
        outcome.state =
            State::invalidKey(QStringLiteral("Venice did not accept this key. Create a new one "
                                             "at ") +
                              hosts.apiSettings + QLatin1Char('.'));
        co_return outcome;
    }
    if (keyed.reply.status == 403) {
        outcome.state = State::invalidKey(
            QStringLiteral("This Venice key only works from certain IP addresses, and this "
                           "computer's is not one of them. Allow it at ") +
            hosts.apiSettings + QStringLiteral(", or use another key."));
        co_return outcome;
    }
    co_return keys::keyedBalanceOutcome(
        keyed.reply,
        [](const QJsonObject& json) -> std::optional<QList<ProviderMeter>> {
            // nullopt marks unreadable balances; a readable reply gives at least the Balance
            // meter, so the list itself is never empty.
            const std::optional<Balances> reading = balances(json);
            return reading ? std::optional(meters(*reading)) : std::nullopt;
        },
        QStringLiteral("Venice balance"), clock.now());
}

} // namespace quillmere::providers::venice
