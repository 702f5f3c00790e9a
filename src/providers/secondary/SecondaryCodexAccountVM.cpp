#include "providers/secondary/SecondaryCodexAccountVM.h"

#include "accounts/AccountFolderName.h"
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageResetBoundaryScheduler.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexLoginRenewer.h"
#include "providers/codex/CodexWebUsageService.h"
#include "providers/codex/SessionLogParser.h"
#include "providers/secondary/SecondaryEnvironmentDefaults.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillmere::providers::secondary {

using codex::CodexRateLimits;
using codex::CodexWebCredentials;

namespace {

SecondaryCodexAccountVM::Environment codexFilledIn(SecondaryCodexAccountVM::Environment environment)
{
    fillSharedDefaults(environment);
    if (!environment.web) {
        environment.web = &codex::sharedCodexWebUsageService();
    }
    if (!environment.expiryNotifier) {
        environment.expiryNotifier = &codex::CodexBankedResetExpiryNotifier::shared();
    }
    if (!environment.accountTitle) {
        environment.accountTitle = [](const accounts::AppAccount& account) {
            return accounts::AccountPreferences::shared().accountTitle(account);
        };
    }
    return environment;
}

// Console lines of this view model go to standard output, as the Codex program's own do.
void codexConsoleLine(const QString& line)
{
    std::fputs(qPrintable(QStringLiteral("[SecondaryCodexVM] ") + line + QLatin1Char('\n')),
               stdout);
    std::fflush(stdout);
}

} // namespace

QString SecondaryCodexAccountVM::accountKeyOf(const QString& configDir)
{
    return accounts::accountFolderName(configDir);
}

SecondaryCodexAccountVM::SecondaryCodexAccountVM(accounts::AppAccount account, QObject* parent)
    : SecondaryCodexAccountVM(std::move(account), Environment{}, parent)
{
}

SecondaryCodexAccountVM::SecondaryCodexAccountVM(accounts::AppAccount account,
                                                 Environment environment, QObject* parent)
    : SecondaryAccountViewModel(std::move(account), parent)
    , m_environment(codexFilledIn(std::move(environment)))
    , m_clock(m_environment.clock)
    , m_preferences(m_environment.preferences)
    , m_web(m_environment.web)
    , m_expiryNotifier(m_environment.expiryNotifier)
    , m_accountKey(accountKeyOf(SecondaryAccountViewModel::account().configDir))
    , m_dailyUsageHistory(
          std::make_unique<history::DailyUsageHistory>(history::DailyUsageHistory::load(
              m_accountKey, history::DailyUsageMeasurement::QuotaContribution, m_clock->now())))
    , m_weeklyCurveHistory(
          std::make_unique<forecast::WeeklyCurveHistory>(m_accountKey, m_clock->now()))
    , m_weeklyEndsHistory(std::make_unique<forecast::WeeklyEndsHistory>(m_accountKey))
    , m_sessionCurveHistory(
          std::make_unique<forecast::SessionCurveHistory>(m_accountKey, m_clock->now()))
    , m_resetBoundaryScheduler(std::make_unique<widgets::UsageResetBoundaryScheduler>(*m_clock))
    , m_codexRenewal(std::make_unique<codex::CodexRPCService>(*m_clock))
{
    m_codexRenewal->deadline = kRenewalDeadline;
    const QString home = SecondaryAccountViewModel::account().configDir;
    m_parser = std::make_unique<codex::SessionLogParser>(home, QStringList(), *m_clock,
                                                         m_environment.parserCacheFolder);
    connect(m_parser.get(), &codex::SessionLogParser::resultPublished, this,
            [this](const codex::SessionParseResult& result) {
                if (m_streamTask) {
                    applySessionParseResult(result);
                }
            });
    observeDailyUsageHistory();
    if (const std::optional<CodexWebCredentials> credentials =
            CodexWebCredentials::fromAuthFile(home)) {
        m_cachedCreds = credentials;
        m_credsMtime = CodexWebCredentials::authFileModificationDate(home);
        hydrateBankedResetCache(*credentials);
    }
}

SecondaryCodexAccountVM::~SecondaryCodexAccountVM()
{
    stop();
}

base::Instant SecondaryCodexAccountVM::now() const
{
    return m_clock->now();
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void SecondaryCodexAccountVM::start()
{
    if (isStarted()) {
        return;
    }
    setStarted(true);
    observeDailyUsageHistory();
    scheduleResetBoundary();
    if (useMockData()) {
        loadMockData();
        return;
    }
    startPolling(*m_clock);
    if (m_streamTask) {
        m_streamTask->cancel();
    }
    const base::CancellationToken streamCancel;
    m_streamTask = streamCancel;
    streamLogs(streamCancel);
}

void SecondaryCodexAccountVM::stop()
{
    setStarted(false);
    scheduleResetBoundary();
    stopPolling();
    for (std::optional<base::CancellationToken>* task :
         {&m_globalResetRefreshTask, &m_bankedResetSummaryRefreshTask, &m_streamTask}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
    if (m_dailyUsageHistoryObserver) {
        disconnect(m_dailyUsageHistoryObserver);
        m_dailyUsageHistoryObserver = {};
    }
    if (m_parser) {
        m_parser->stop();
    }
}

void SecondaryCodexAccountVM::observeDailyUsageHistory()
{
    if (m_dailyUsageHistoryObserver) {
        return;
    }
    m_dailyUsageHistoryObserver =
        connect(&history::DailyUsageHistoryEvents::instance(),
                &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, this,
                [this](const QSet<QString>& keys) {
                    m_dailyUsageHistory->reloadIfChanged(keys, now());
                    changed();
                });
}

void SecondaryCodexAccountVM::scheduleResetBoundary()
{
    m_resetBoundaryScheduler->reschedule(isStarted(), m_rateLimits.allResetDates(),
                                         [self = QPointer<SecondaryCodexAccountVM>(this)] {
                                             if (self) {
                                                 ++self->m_resetDisplayEpoch;
                                                 self->changed();
                                             }
                                         });
}

QCoro::Task<> SecondaryCodexAccountVM::streamLogs(base::CancellationToken cancel)
{
    QPointer<SecondaryCodexAccountVM> self(this);
    m_parser->attachContinuation();
    co_await m_parser->start();
    if (!self || cancel.isCancelled()) {
        co_return;
    }
}

void SecondaryCodexAccountVM::setRateLimits(CodexRateLimits limits)
{
    assign(m_rateLimits, std::move(limits));
    scheduleResetBoundary();
    recordHistories();
}

// ---- Refresh -----------------------------------------------------------------------------------

QCoro::Task<> SecondaryCodexAccountVM::refresh()
{
    if (useMockData()) {
        loadMockData();
        co_return;
    }
    if (m_isFetching) {
        co_return;
    }
    QPointer<SecondaryCodexAccountVM> self(this);
    m_isFetching = true;
    const bool live = co_await fetchWebUsage();
    if (!self) {
        co_return;
    }
    if (live) {
        m_isFetching = false;
        co_return;
    }
    const codex::SessionParseResult result = co_await m_parser->refresh();
    if (!self) {
        co_return;
    }
    applySessionParseResult(result);
    m_isFetching = false;
}

std::optional<CodexWebCredentials> SecondaryCodexAccountVM::currentCredentials()
{
    const QString home = account().configDir;
    const std::optional<base::Instant> modified =
        CodexWebCredentials::authFileModificationDate(home);
    if (m_cachedCreds && m_credsMtime && modified && !(*modified > *m_credsMtime)) {
        return m_cachedCreds;
    }
    if (const std::optional<CodexWebCredentials> read = CodexWebCredentials::fromAuthFile(home)) {
        m_cachedCreds = read;
        m_credsMtime = modified;
        return read;
    }
    // Cut or mistyped: the last good tokens stay in use.
    return m_cachedCreds;
}

void SecondaryCodexAccountVM::storeAnswered(const std::optional<CodexWebCredentials>& credentials)
{
    if (credentials) {
        m_cachedCreds = credentials;
    }
}

QCoro::Task<bool> SecondaryCodexAccountVM::fetchWebUsage()
{
    if (m_webBackoffUntil && *m_webBackoffUntil > now()) {
        co_return false;
    }
    const std::optional<CodexWebCredentials> credentials = currentCredentials();
    if (!credentials) {
        co_return false;
    }
    QPointer<SecondaryCodexAccountVM> self(this);
    const CodexWebCredentials sent = *credentials;
    const codex::CodexWebResult<codex::CodexWebUsage> answer = co_await m_web->fetchUsage(sent);
    if (!self) {
        co_return false;
    }
    // A renewal before a failure may have spent the old refresh token: the new one is kept.
    storeAnswered(answer.credentials);
    const base::Instant at = now();
    if (answer.isOk()) {
        const CodexRateLimits& reading = answer.value->limits;
        const CodexRateLimits previous = m_rateLimits;
        const std::optional<codex::CodexQuotaResetSignal> signal =
            reading.quotaResetSignal(previous, at);
        const bool countFell = previous.bankedResetCount && reading.bankedResetCount &&
                               *reading.bankedResetCount < *previous.bankedResetCount;
        setRateLimits(applyBankedResetOverride(reading));
        if (reading.bankedResetCount) {
            noteBankedResetCount(*reading.bankedResetCount);
        }
        if (answer.value->account.planType) {
            assign(m_accountPlanType, answer.value->account.planType);
        }
        assign(m_isConnected, true);
        m_usesLiveData = true;
        assign(m_lastUpdated, std::optional(at));
        m_webBackoffUntil.reset();
        m_consecutiveWebFailures = 0;
        if (signal && !countFell && !m_isUsingBankedReset) {
            noteQuotaReset(*signal);
        }
        co_return true;
    }
    const codex::CodexWebServiceError error =
        answer.error.value_or(codex::CodexWebServiceError::transient(QString()));
    switch (error.kind) {
    case codex::CodexWebServiceError::Kind::RateLimited:
        m_webBackoffUntil = at + std::clamp(error.retryAfter, kMinRetryAfter, kMaxRetryAfter);
        co_return false;
    case codex::CodexWebServiceError::Kind::NeedsRelogin: {
        m_cachedCreds.reset();
        m_credsMtime.reset();
        m_webBackoffUntil = at + kReloginBackoff;
        const bool renewed = co_await renewThroughCodex(sent);
        co_return self&& renewed;
    }
    default:
        break;
    }
    ++m_consecutiveWebFailures;
    // 120 s doubling, never above 900 s; the exponent is capped before it can overflow.
    const double steps = double(std::min<qint64>(m_consecutiveWebFailures - 1, 16));
    m_webBackoffUntil = at + std::min(kFirstWebBackoff * std::pow(2.0, steps), kMaxWebBackoff);
    co_return false;
}

QCoro::Task<bool> SecondaryCodexAccountVM::renewThroughCodex(CodexWebCredentials refused)
{
    const QString home = account().configDir;
    const std::optional<CodexWebCredentials> onDisk = CodexWebCredentials::fromAuthFile(home);
    if (!onDisk || onDisk->accessToken != refused.accessToken) {
        co_return false;
    }
    if (!m_renewalGate.allows(refused.accessToken, now())) {
        co_return false;
    }
    QPointer<SecondaryCodexAccountVM> self(this);
    const std::optional<QString> configDir = home;
    // Named: g++ 12 mishandles temporaries kept across a co_await.
    QCoro::Task<codex::CodexRPCService::Result> read =
        m_environment.appServer ? m_environment.appServer(configDir)
                                : m_codexRenewal->fetchSnapshot(configDir);
    const codex::CodexRPCService::Result result = co_await std::move(read);
    if (!self) {
        co_return false;
    }
    if (result.snapshot) {
        mergeReading(result.snapshot->limits);
        if (result.snapshot->plan) {
            assign(m_accountPlanType, result.snapshot->plan);
        }
        assign(m_isConnected, true);
        m_usesLiveData = true;
        assign(m_lastUpdated, std::optional(now()));
        m_webBackoffUntil.reset();
        co_return true;
    }
    const codex::CodexServiceError error = result.error.value_or(
        codex::CodexServiceError::of(codex::CodexServiceError::Kind::Timeout));
    if (error.kind == codex::CodexServiceError::Kind::Busy) {
        m_renewalGate.last.reset();
        co_return false;
    }
    // A refused sign-in leaves the last reading on show, connected; only the logs can say
    // that nothing answers, and only before a live reading came.
    if (error.isTransient() && m_renewalGate.last) {
        m_renewalGate.last->at = m_renewalGate.last->at - kPassingFailureRewind;
    }
    codexConsoleLine(m_accountKey + QStringLiteral(": Codex could not renew this sign-in: ") +
                     error.text());
    co_return false;
}

void SecondaryCodexAccountVM::mergeReading(const CodexRateLimits& reading)
{
    setRateLimits(applyBankedResetOverride(reading.filledIn(m_rateLimits)));
}

void SecondaryCodexAccountVM::applySessionParseResult(const codex::SessionParseResult& result)
{
    const base::Instant at = now();
    if (m_usesLiveData) {
        assign(m_lastLocalActivityAt, std::optional(at));
        return;
    }
    if (!result.rateLimits && result.namedLimits.isEmpty()) {
        assign(m_isConnected, false);
    } else {
        CodexRateLimits reading;
        if (result.rateLimits) {
            reading = *result.rateLimits;
        } else {
            reading.primary = m_rateLimits.primary;
            reading.secondary = m_rateLimits.secondary;
        }
        reading.namedLimits = result.namedLimits;
        mergeReading(reading);
        assign(m_isConnected, true);
    }
    assign(m_lastLocalActivityAt, std::optional(at));
    assign(m_lastUpdated, std::optional(at));
}

} // namespace quillmere::providers::secondary
