#include "providers/qwen/QwenService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/common/ProviderRequest.h"
#include "providers/qwen/QwenSECTokens.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <variant>

namespace quillmere::providers::qwen {

namespace {

using State = core::ProviderConnectionState;
using Region = QwenConsole::Region;

const QString kQwenRegionKey = QStringLiteral("QM.qwen.region");
const QString kQwenConnect = QStringLiteral(
    "Connect your Alibaba Model Studio session in Settings → Providers → Qwen. Coding Plan quota "
    "is only readable from the console session; an API key cannot read it.");
const QString kQwenAPIKey = QStringLiteral(
    "Qwen now reads usage from your Alibaba console session. Your saved DashScope API key was "
    "removed because Alibaba's Coding Plan quota cannot be read with an API key. Connect your "
    "session in Settings → Providers → Qwen.");
const QString kQwenNotACookie = QStringLiteral(
    "The saved Qwen session isn't a cookie header. Copy the Cookie header (or the whole Copy as "
    "cURL command) again from a signed-in Model Studio tab.");
const QString kQwenExpired = QStringLiteral(
    "Your Alibaba console session has expired. Sign in to Model Studio again, then re-copy the "
    "Cookie header in Settings → Providers → Qwen.");
const QString kQwenRejected = QStringLiteral(
    "Alibaba rejected this console session. Sign in to Model Studio again, then re-copy the "
    "Cookie header in Settings → Providers → Qwen.");
const QString kQwenSignInPage = QStringLiteral(
    "Alibaba returned a sign-in page instead of usage. Sign in to Model Studio again, then "
    "re-copy the Cookie header in Settings → Providers → Qwen.");
const QString kQwenUnreachable =
    QStringLiteral("Couldn't reach Alibaba Model Studio. Check your connection.");

// One region's answer: an outcome that ends the fetch, or a state to weigh against others.
using QwenAttempt = std::variant<core::ProviderFetchOutcome, State>;

QCoro::Task<QwenAttempt> askQwenRegion(QString cookie, Region region, QwenHosts hosts,
                                       QwenSECTokens& tokens, const base::Clock& clock)
{
    if (!QwenConsole::gatewayURL(region, hosts)) {
        co_return State::transient(kQwenUnreachable);
    }
    std::optional<QString> token = co_await tokens.token(cookie, region, false);
    bool refreshed = false;
    while (true) {
        if (!token) {
            co_return State::needsSetup(kQwenExpired);
        }
        std::optional<ProviderRequest> request =
            QwenConsole::gatewayRequest(cookie, region, *token, hosts);
        if (!request) {
            co_return State::transient(kQwenUnreachable);
        }
        const ProviderReply reply = co_await sendProviderRequest(std::move(*request));
        if (reply.failure == ProviderReply::Failure::transport || reply.status == 0) {
            co_return State::noReply(kQwenUnreachable, reply.unreachable);
        }
        if (reply.status == 401 || reply.status == 403) {
            co_return State::needsSetup(kQwenRejected);
        }
        if (!reply.isSuccess()) {
            co_return State::transient(kQwenUnreachable);
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
        if (error.error != QJsonParseError::NoError) {
            co_return State::needsSetup(kQwenSignInPage);
        }
        const QJsonValue root =
            document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        const QwenConsole::GatewayReply parsed =
            QwenConsole::parseReply(QwenConsole::expandingJSONStrings(root));
        if (const auto* success = std::get_if<QwenConsole::Success>(&parsed)) {
            // Stamped once the answer is in: a slow gateway must not backdate the reading.
            co_return QwenService::outcome(success->payload, clock.now());
        }
        const auto& failure = std::get<QwenConsole::Failure>(parsed);
        if (refreshed || !QwenConsole::looksLikeTokenProblem(failure.code, failure.message)) {
            co_return QwenService::failureState(failure.code, failure.message);
        }
        refreshed = true;
        token = co_await tokens.token(cookie, region, true);
    }
}

} // namespace

QwenService::QwenService(base::Clock& clock, base::Preferences& preferences, QwenHosts hosts,
                         QwenSECTokens* tokens)
    : m_clock(clock)
    , m_preferences(preferences)
    , m_hosts(std::move(hosts))
    , m_tokens(tokens ? *tokens : QwenSECTokens::shared())
{
}

bool QwenService::isConfigured() const
{
    return m_cookieStore.status() != keys::APIKeyStore::Status::notSet;
}

QList<Region> QwenService::regionOrder(const base::Preferences& preferences)
{
    if (preferences.string(kQwenRegionKey) == QLatin1StringView("cn")) {
        return {Region::chinaMainland, Region::international};
    }
    return {Region::international, Region::chinaMainland};
}

QString QwenService::compactCount(double value)
{
    if (value >= 10000) {
        return QString::asprintf("%.0fk", value / 1000);
    }
    if (value >= 1000) {
        return QString::asprintf("%.1fk", value / 1000);
    }
    return QString::number(std::round(value), 'f', 0);
}

State QwenService::failureState(const QString& code, const QString& message)
{
    if (QwenConsole::looksSignedOut(code, message)) {
        return State::needsSetup(kQwenExpired);
    }
    return State::transient(kQwenUnreachable);
}

std::optional<core::ProviderMeter> QwenService::meter(const QwenConsole::Window& window,
                                                      const QJsonObject& quota)
{
    const std::optional<double> total =
        QwenConsole::number(QwenConsole::value(window.total, quota));
    if (!total || *total <= 0) {
        return std::nullopt;
    }
    const double used =
        std::max(QwenConsole::number(QwenConsole::value(window.used, quota)).value_or(0.0), 0.0);
    core::ProviderMeter meter;
    meter.id = window.id;
    meter.label = window.label;
    meter.kind = core::ProviderMeter::Kind::Percent;
    meter.used = std::min(used / *total * 100.0, 100.0);
    meter.limit = 100.0;
    meter.resetAt = QwenConsole::date(QwenConsole::value(window.reset, quota));
    meter.text = compactCount(used) + QStringLiteral(" / ") + compactCount(*total) +
                 QStringLiteral(" calls");
    if (window.id == QLatin1StringView("session")) {
        meter.windowSeconds = 18000.0;
    } else if (window.id == QLatin1StringView("weekly")) {
        meter.windowSeconds = 604800.0;
    }
    return meter;
}

core::ProviderFetchOutcome QwenService::outcome(const QJsonObject& payload, base::Instant now)
{
    core::ProviderFetchOutcome result;
    const std::optional<QJsonObject> quota = QwenConsole::quotaInfo(payload, now);
    if (!quota) {
        result.state = State::noPlan(QStringLiteral(
            "No active Qwen Coding Plan on this account. Subscribe in Alibaba Model Studio to "
            "see usage."));
        return result;
    }
    core::ProviderUsageSnapshot snapshot;
    for (const QwenConsole::Window& window : QwenConsole::windows()) {
        if (std::optional<core::ProviderMeter> found = meter(window, *quota)) {
            snapshot.meters.append(std::move(*found));
        }
    }
    if (snapshot.meters.isEmpty()) {
        result.state = State::transient(QStringLiteral("Qwen returned no usage quota. Try again "
                                                       "later."));
        return result;
    }
    snapshot.plan = QwenConsole::planName(payload, now);
    snapshot.refreshedAt = now;
    const bool hasSession = std::any_of(
        snapshot.meters.begin(), snapshot.meters.end(),
        [](const core::ProviderMeter& m) { return m.id == QLatin1StringView("session"); });
    snapshot.menuBarMeterID = hasSession ? QStringLiteral("session") : snapshot.meters.front().id;
    result.snapshot = std::move(snapshot);
    return result;
}

QCoro::Task<core::ProviderFetchOutcome> QwenService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const QwenHosts hosts = m_hosts;
    QwenSECTokens& tokens = m_tokens;
    const keys::APIKeyStore store = m_cookieStore;
    const QList<Region> order = regionOrder(m_preferences);
    core::ProviderFetchOutcome result;
    const std::optional<keys::APIKeyStore::Resolved> resolved = co_await store.resolved();
    if (!resolved) {
        result.state = State::needsSetup(kQwenConnect);
        co_return result;
    }
    // An API key can never read the quota: removed, so the tool stops counting as set up.
    if (QwenConsole::looksLikeAPIKey(resolved->key)) {
        co_await keys::APIKeyStore::remove(store.account);
        result.state = State::needsSetup(kQwenAPIKey);
        co_return result;
    }
    const std::optional<QString> cookie = QwenConsole::normalizedCookie(resolved->key);
    if (!cookie) {
        result.state = State::invalidKey(kQwenNotACookie);
        co_return result;
    }
    if (!isSendableHeaderValue(*cookie)) {
        keys::APIKeyStore::Resolved shown = *resolved;
        shown.key = *cookie;
        result.state =
            State::invalidKey(shown.refusal(QStringLiteral("Your Qwen console session"), false)
                                  .value_or(kQwenNotACookie));
        co_return result;
    }
    std::optional<State> firstLasting;
    bool offline = true; // every region failed for want of a network
    for (const Region region : order) {
        const QString sent = *cookie;
        const QwenAttempt attempt = co_await askQwenRegion(sent, region, hosts, tokens, clock);
        if (const auto* done = std::get_if<core::ProviderFetchOutcome>(&attempt)) {
            co_return *done;
        }
        const State& state = std::get<State>(attempt);
        if (state.kind() != State::Kind::Transient && !firstLasting) {
            firstLasting = state;
        }
        offline = offline && state.isUnreachable();
    }
    result.state = firstLasting.value_or(State::noReply(kQwenUnreachable, offline));
    co_return result;
}

} // namespace quillmere::providers::qwen
