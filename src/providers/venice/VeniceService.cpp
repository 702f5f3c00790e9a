#include "providers/venice/VeniceService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/keys/BearerHeaders.h"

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
    if (!result.usd && !result.diem && !result.bundledCredits) {
        return std::nullopt;
    }
    const QJsonValue permitted = data.toObject().value(QLatin1StringView("accessPermitted"));
    result.accessPermitted = permitted.isBool() ? permitted.toBool() : true;
    return result;
}

QList<ProviderMeter> VeniceService::meters(const Balances& balances)
{
    const double total = balances.usd.value_or(0.0) + balances.diem.value_or(0.0) +
                         balances.bundledCredits.value_or(0.0);
    QList<ProviderMeter> list{veniceDollarMeter("balance", "Balance", total)};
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
    core::ProviderFetchOutcome outcome;
    const std::optional<keys::APIKeyStore::Resolved> resolved = co_await store.resolved();
    if (!resolved) {
        outcome.state = State::needsKey(
            QStringLiteral("Add a Venice API key in Settings → Providers → Venice (or set "
                           "VENICE_API_KEY). Create one at ") +
            hosts.apiSettings + QLatin1Char('.'));
        co_return outcome;
    }
    if (const std::optional<QString> refusal =
            resolved->refusal(QStringLiteral("Your Venice API key"))) {
        outcome.state = State::invalidKey(*refusal);
        co_return outcome;
    }
    const std::optional<QUrl> url =
        providerUrl(hosts.api, QStringLiteral("/api/v1/api_keys/rate_limits"));
    ProviderRequest request;
    request.url = url.value_or(QUrl());
    request.headers = keys::bearerHeaders(resolved->key);
    const ProviderReply reply = co_await sendProviderRequest(std::move(request));
    if (reply.failure == ProviderReply::Failure::transport) {
        outcome.state = State::noReply(
            QStringLiteral("Couldn't reach Venice. Check your connection."), reply.unreachable);
        co_return outcome;
    }
    if (reply.status == 401) {
        outcome.state =
            State::invalidKey(QStringLiteral("Venice did not accept this key. Create a new one "
                                             "at ") +
                              hosts.apiSettings + QLatin1Char('.'));
        co_return outcome;
    }
    if (reply.status == 403) {
        outcome.state = State::invalidKey(
            QStringLiteral("This Venice key only works from certain IP addresses, and this "
                           "computer's is not one of them. Allow it at ") +
            hosts.apiSettings + QStringLiteral(", or use another key."));
        co_return outcome;
    }
    const std::optional<QJsonObject> json =
        reply.isSuccess() ? base::json::parseObject(reply.body) : std::nullopt;
    const std::optional<Balances> reading = json ? balances(*json) : std::nullopt;
    if (!reading) {
        outcome.state =
            State::transient(QStringLiteral("Venice balance request failed (HTTP ") +
                             QString::number(reply.status) + QStringLiteral("). Try again later."));
        co_return outcome;
    }
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = meters(*reading);
    snapshot.refreshedAt = clock.now();
    snapshot.menuBarMeterID = QStringLiteral("balance");
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

} // namespace quillmere::providers::venice
