#include "providers/cursor/CursorService.h"

#include "base/Clock.h"
#include "core/ProviderMeter.h"
#include "providers/common/ProviderLogging.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/keys/APIKeyStore.h"

#include <QFileInfo>

namespace quillmere::providers::cursor {

namespace {

using core::ProviderMeter;
using CursorState = core::ProviderConnectionState;

ProviderMeter percentMeter(const char* id, const char* label, double used,
                           const CursorUsageSummary& summary)
{
    ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = ProviderMeter::Kind::Percent;
    meter.used = used;
    if (summary.billingCycleEnd.secondsSince1970 > 0) {
        meter.resetAt = summary.billingCycleEnd;
    }
    const double length = summary.billingCycleEnd - summary.billingCycleStart;
    if (length > 0) {
        meter.windowSeconds = length;
    }
    return meter;
}

CursorState failureState(const CursorAPIError& error)
{
    switch (error.kind) {
    case CursorAPIError::Kind::unauthorized:
    case CursorAPIError::Kind::noToken:
    case CursorAPIError::Kind::notInstalled:
        return CursorState::needsSetup(error.text());
    default:
        return CursorState::transient(error.text());
    }
}

} // namespace

CursorService::CursorService(base::Clock& clock, CursorHosts hosts,
                             std::shared_ptr<CursorSessionSource> sessions)
    : m_clock(clock)
    , m_api(std::make_shared<const CursorAPIService>(std::move(hosts)))
    , m_sessions(sessions ? std::move(sessions)
                          : std::make_shared<CursorSessionSource>(QString(), QString(), nullptr,
                                                                  CursorOwnSession::shared()))
{
}

CursorService::CursorService(base::Clock& clock, std::shared_ptr<CursorOwnSession> account,
                             CursorHosts hosts)
    : m_clock(clock)
    , m_api(std::make_shared<const CursorAPIService>(std::move(hosts)))
    , m_account(std::move(account))
{
}

CursorService::~CursorService() = default;

bool CursorService::isConfigured() const
{
    if (m_account) {
        return true;
    }
    return QFileInfo::exists(m_sessions->stateDatabasePath()) ||
           QFileInfo::exists(m_sessions->authFilePath()) ||
           keys::APIKeyStore::cursorSession().status() != keys::APIKeyStore::Status::notSet;
}

QCoro::Task<core::ProviderFetchOutcome> CursorService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    const std::shared_ptr<const CursorAPIService> api = m_api;
    const std::shared_ptr<CursorSessionSource> sessions = m_sessions;
    const std::shared_ptr<CursorOwnSession> account = m_account;
    core::ProviderFetchOutcome outcome;
    if (account) {
        const base::Instant now = clock.now();
        const std::optional<QString> token = co_await account->currentToken(now);
        const std::optional<QString> cookie =
            token ? CursorSessionSource::cookieValue(CursorSessionSource::tokenSubject(*token),
                                                     *token)
                  : std::nullopt;
        if (!cookie) {
            outcome.state = CursorState::needsSetup(QString(kSignedOutSentence));
            co_return outcome;
        }
        co_return co_await usageOutcome(clock, api, *cookie, account);
    }
    const std::optional<base::Instant> now = clock.now();
    const CursorSessionSource::Lookup lookup = co_await sessions->resolve(now);
    if (lookup.kind == CursorSessionSource::Lookup::Kind::unreadable) {
        outcome.state = CursorState::transient(
            QStringLiteral("Cursor's database is busy or could not be read. Try again later."));
        co_return outcome;
    }
    if (lookup.kind == CursorSessionSource::Lookup::Kind::encrypted) {
        outcome.state = CursorState::needsSetup(QString(kEncryptedSentence));
        co_return outcome;
    }
    const std::optional<QString> cookie =
        lookup.kind == CursorSessionSource::Lookup::Kind::found
            ? CursorSessionSource::cookieValue(CursorSessionSource::tokenSubject(lookup.token),
                                               lookup.token)
            : std::nullopt;
    if (!cookie) {
        outcome.state = failureState(CursorAPIError{CursorAPIError::Kind::noToken});
        co_return outcome;
    }
    const std::shared_ptr<CursorOwnSession> own =
        lookup.source == CursorSessionSource::Source::quillmere ? sessions->ownSession() : nullptr;
    co_return co_await usageOutcome(clock, api, *cookie, own);
}

QCoro::Task<core::ProviderFetchOutcome>
CursorService::usageOutcome(base::Clock& clock, std::shared_ptr<const CursorAPIService> api,
                            QString cookie, std::shared_ptr<CursorOwnSession> own)
{
    core::ProviderFetchOutcome outcome;
    const CursorAPIService::UsageResult usage = co_await api->fetchUsage(cookie);
    if (usage.summary) {
        outcome.snapshot = snapshot(*usage.summary, clock.now());
        co_return outcome;
    }
    qCInfo(lcProviders, "cursor: usage not read: %s", qUtf8Printable(usage.error.text()));
    outcome.state = failureState(usage.error);
    if (own && usage.error.kind == CursorAPIError::Kind::unauthorized) {
        // The dashboard refused our own sign-in's token: renew it now (at most once in six
        // hours after a failure) so the next refresh sends a fresh one.
        if (const std::optional<CursorSignIn::Tokens> pair = co_await own->tokens()) {
            const base::Instant now = clock.now();
            const CursorSignIn::Renewal renewal =
                co_await own->renew(pair->accessToken, pair->refreshToken, now);
            if (renewal.kind == CursorSignIn::Renewal::Kind::ended) {
                outcome.state = CursorState::needsSetup(QString(kSignedOutSentence));
            }
        }
    }
    co_return outcome;
}

core::ProviderUsageSnapshot CursorService::snapshot(const CursorUsageSummary& summary,
                                                    base::Instant now)
{
    const CursorPlanUsage& plan = summary.planUsage;
    core::ProviderUsageSnapshot snapshot;
    if (plan.limit > 0) {
        ProviderMeter meter =
            percentMeter("plan", "Included usage", summary.usedPercent(), summary);
        meter.limit = static_cast<double>(plan.limit) / 100.0;
        meter.currencySymbol = QStringLiteral("$");
        snapshot.meters.append(meter);
    } else if (plan.isPercentOnly.value_or(false)) {
        snapshot.meters.append(
            percentMeter("plan", "Included usage", summary.usedPercent(), summary));
        snapshot.meters.append(percentMeter("auto", "Auto", plan.autoPercentUsed, summary));
        snapshot.meters.append(percentMeter("api", "API", plan.apiPercentUsed, summary));
    } else {
        ProviderMeter spend;
        spend.id = QStringLiteral("plan");
        spend.label = QStringLiteral("Spend this cycle");
        spend.kind = ProviderMeter::Kind::DollarValue;
        spend.used = static_cast<double>(plan.totalSpend) / 100.0;
        spend.currencySymbol = QStringLiteral("$");
        if (summary.billingCycleEnd.secondsSince1970 > 0) {
            spend.resetAt = summary.billingCycleEnd;
        }
        snapshot.meters.append(spend);
    }
    const QString planName = summary.planDisplayName();
    if (!planName.isEmpty()) {
        snapshot.plan = planName;
    }
    snapshot.refreshedAt = now;
    snapshot.menuBarMeterID = QStringLiteral("plan");
    return snapshot;
}

} // namespace quillmere::providers::cursor
