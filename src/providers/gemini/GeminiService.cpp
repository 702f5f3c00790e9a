/*
 * Feeds the usage view with Gemini CLI's session costs and model quotas. fetch() scans the session
 * files on a worker, asks for the quota if no sign-in is being waited for, and hands both to
 * snapshot(), which builds the meters. What must last between fetches sits in State, shared by
 * pointer so that a running fetch can outlive the service. The file watcher takes the other path:
 * handleSessionChange() drops events close to the last scan and passes the rest to the callback
 * given to watchSessions().
 */
#include "providers/gemini/GeminiService.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "base/SerialExecutor.h"
#include "core/CredentialWait.h"
#include "core/ProviderMeter.h"
#include "providers/common/ProviderLogging.h"
#include "providers/gemini/GeminiSessionParser.h"
#include "system/FileWatcher.h"

#include <QCoroFuture>
#include <QFileInfo>

#include <algorithm>

namespace quillmere::providers::gemini {

namespace {

using core::ProviderMeter;

constexpr double kChangeQuietSeconds = 5;

// Failures only a new sign-in in Gemini CLI can mend: the next ask waits for one.
bool needsSignIn(const GeminiQuotaError& error)
{
    switch (error.kind) {
    case GeminiQuotaError::Kind::unsupportedAuthType:
    case GeminiQuotaError::Kind::refused:
    case GeminiQuotaError::Kind::notLoggedIn:
    case GeminiQuotaError::Kind::tokenExpired:
    case GeminiQuotaError::Kind::accountNotEligible:
        return true;
    // Other failures record no sign-in wait, so they do not hold back the ask of the next fetch.
    default:
        return false;
    }
}

ProviderMeter quotaMeter(const GeminiModelQuota& quota)
{
    ProviderMeter meter;
    // snapshot() builds the same "quota." id to choose the menu bar meter, so the two must change
    // together.
    meter.id = QStringLiteral("quota.") + quota.modelId;
    meter.label = quota.displayLabel.value_or(quota.modelId);
    meter.kind = ProviderMeter::Kind::Percent;
    // Keeps the meter within its scale: a reported 104 shows as 100.
    meter.used = std::clamp(quota.usedPercent, 0.0, 100.0);
    meter.resetAt = quota.resetTime;
    meter.windowSeconds = quota.windowSeconds.value_or(86400.0);
    return meter;
}

ProviderMeter costMeter(const char* id, const char* label, double dollars)
{
    ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.label = QLatin1StringView(label);
    meter.kind = ProviderMeter::Kind::DollarValue;
    meter.used = dollars;
    meter.currencySymbol = QStringLiteral("$");
    meter.fractionDigits = 2;
    return meter;
}

} // namespace

struct GeminiService::State {
    State(const QString& root, const QString& home, GeminiHosts hosts)
        : parser(root)
        , quota(home, std::move(hosts))
    {
    }

    GeminiSessionParser parser; // used only on `worker`
    GeminiQuotaService quota;
    QList<GeminiModelQuota> lastQuotas;
    std::optional<QString> quotaProblem;
    std::optional<QString> tier;
    // Written by fetch() when a scan starts and by handleSessionChange() when it lets an event
    // through; the quiet period is measured from whichever came last.
    std::optional<base::Instant> lastScanAt;
    core::CredentialWait quotaSignInWait;
    // Declared last so it is destroyed first: queued scans finish before the parser goes.
    base::SerialExecutor worker{QStringLiteral("GeminiService")};
};

// m_state is built from m_home, so m_home must stay declared before it in the class. An empty
// `home` means the user's own home folder.
GeminiService::GeminiService(base::Clock& clock, QString home, GeminiHosts hosts)
    : m_clock(clock)
    , m_home(home.isEmpty() ? base::paths::home() : std::move(home))
    , m_state(
          std::make_shared<State>(m_home + QStringLiteral("/.gemini"), m_home, std::move(hosts)))
{
    m_state->quotaSignInWait.signInFile = m_home + QStringLiteral("/.gemini/oauth_creds.json");
}

// Defaulted here, where FileWatcher is a complete type, as the unique_ptr member needs. m_watcher
// is the last member and so goes first, while the callback and state its events use still exist.
GeminiService::~GeminiService() = default;

void GeminiService::watchSessions(std::function<void()> changed)
{
    m_changed = std::move(changed);
    m_watcher = std::make_unique<system::FileWatcher>();
    // A missing folder is only logged; the watch is still attempted below.
    if (!QFileInfo(m_state->parser.tmpFolder()).isDir()) {
        qCInfo(lcProviders, "[GeminiParser] tmp directory not found: %s",
               qUtf8Printable(m_state->parser.tmpFolder()));
    }
    for (const QString& folder : watchedFolders()) {
        const base::Status status = m_watcher->addPath(folder);
        if (status.isOk()) {
            qCInfo(lcProviders, "[GeminiParser] Watching %s", qUtf8Printable(folder));
        }
    }
    // The watcher is also the connection's context object, so the connection ends with it and the
    // captured `this` is not used after the service is gone.
    QObject::connect(m_watcher.get(), &system::FileWatcher::changed, m_watcher.get(),
                     [this] { handleSessionChange(); });
}

void GeminiService::handleSessionChange()
{
    const base::Instant now = m_clock.now();
    // With a scan started at 0 s, an event at 3 s is dropped and one at 5 s goes through. Without
    // this, a session being written would set off a refresh for every change.
    if (m_state->lastScanAt && now - *m_state->lastScanAt < kChangeQuietSeconds) {
        return;
    }
    // A new project's chats folder is watched before it is read.
    if (m_watcher) {
        // Project folders can appear at any time, so the list is read afresh for each event let
        // through.
        for (const QString& folder : m_state->parser.chatFolders()) {
            if (!m_watcher->paths().contains(folder)) {
                (void)m_watcher->addPath(folder);
            }
        }
    }
    // Set before the callback runs, so further events of the same burst are already dropped even
    // if no fetch has begun yet.
    m_state->lastScanAt = now;
    if (m_changed) {
        m_changed();
    }
}

QString GeminiService::geminiRoot() const
{
    return m_home + QStringLiteral("/.gemini");
}

QStringList GeminiService::watchedFolders() const
{
    QStringList folders{m_state->parser.tmpFolder()};
    folders += m_state->parser.chatFolders();
    return folders;
}

bool GeminiService::isConfigured() const
{
    // Only the folder is checked: a user who is signed out still counts as configured and gets the
    // costs from the session files.
    return QFileInfo(geminiRoot()).isDir();
}

QCoro::Task<core::ProviderFetchOutcome> GeminiService::fetch()
{
    // Copied before the first await: `this` is not touched after it.
    base::Clock& clock = m_clock;
    // This share keeps the parser and the worker alive across the awaits, also when the service is
    // destroyed meanwhile; the plain parser pointer below relies on it.
    const std::shared_ptr<State> state = m_state;
    const base::Instant now = clock.now();
    state->lastScanAt = now;
    GeminiSessionParser* parser = &state->parser;
    QFuture<GeminiSessionData> scan =
        state->worker.run([parser, now] { return parser->scan(now); });
    const GeminiSessionData sessions = co_await scan;
    // While a new sign-in is awaited, the ask is skipped and the earlier quotas and problem text
    // are shown again.
    if (state->quotaSignInWait.isDue(now)) {
        const GeminiQuotaService::Outcome quota = co_await state->quota.fetchQuota(now);
        if (quota.result) {
            state->quotaSignInWait.reset();
            state->lastQuotas = quota.result->modelQuotas;
            state->tier = quota.result->tier;
            state->quotaProblem.reset();
        } else if (quota.error) {
            if (needsSignIn(*quota.error)) {
                state->quotaSignInWait.recordAsk(now);
            }
            // lastQuotas is left alone, so the old rows stay and this sentence appears beside
            // them.
            state->quotaProblem = quota.error->text();
        }
    }
    core::ProviderFetchOutcome outcome;
    outcome.snapshot = snapshot(sessions, state->lastQuotas, state->quotaProblem, now);
    if (state->tier) {
        outcome.snapshot->plan = state->tier;
    }
    co_return outcome;
}

core::ProviderUsageSnapshot GeminiService::snapshot(const GeminiSessionData& sessions,
                                                    const QList<GeminiModelQuota>& quotas,
                                                    const std::optional<QString>& quotaProblem,
                                                    base::Instant now)
{
    core::ProviderUsageSnapshot snapshot;
    for (const GeminiModelQuota& quota : quotas) {
        snapshot.meters.append(quotaMeter(quota));
    }
    if (quotaProblem) {
        ProviderMeter problem;
        problem.id = QStringLiteral("quotaStatus");
        problem.label = QStringLiteral("Quota");
        problem.kind = ProviderMeter::Kind::Text;
        problem.text = *quotaProblem;
        snapshot.meters.append(problem);
    }
    snapshot.meters.append(costMeter("todayCost", "Today", sessions.todayCost));
    snapshot.meters.append(costMeter("monthCost", "This month", sessions.monthCost));
    ProviderMeter tokens;
    tokens.id = QStringLiteral("todayTokens");
    tokens.label = QStringLiteral("Tokens today");
    tokens.kind = ProviderMeter::Kind::Count;
    // Cached tokens are left out because `input` already holds them: 1,000 input with 800 cached,
    // 200 output and 50 thoughts show as 1,250.
    tokens.used = static_cast<double>(sessions.todayTokens.input + sessions.todayTokens.output +
                                      sessions.todayTokens.thoughts + sessions.todayTokens.tool);
    tokens.unit = QStringLiteral("tokens");
    snapshot.meters.append(tokens);
    const std::optional<GeminiModelQuota> most = mostConstrainedQuota(quotas);
    // With no quota to show, the menu bar falls back to today's cost, a meter that is added on
    // every path.
    snapshot.menuBarMeterID =
        most ? QStringLiteral("quota.") + most->modelId : QStringLiteral("todayCost");
    snapshot.refreshedAt = now;
    return snapshot;
}

} // namespace quillmere::providers::gemini
