#include "providers/cursor/CursorUsageViewModel.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "core/DisplaySettingPair.h"
#include "core/MenuBarColumnState.h"
#include "core/UsageCacheFiles.h"
#include "platform/NetworkReachability.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorAuthReader.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSignIn.h"
#include "providers/cursor/CursorSignInService.h"

#include <QPointer>

#include <variant>

namespace quillmere::providers::cursor {
namespace {

const core::DisplaySettingPair kCursorDisplay{
    QStringLiteral("QM.cursor.displayMode"), QStringLiteral("QM.cursor.showTokenDetails"),
    CursorDisplayMode::spending, cursorDisplayModeFromRaw};
const QString kCursorCookieSeparator = QStringLiteral("%3A%3A");

const QString kCursorNoTokenSentence =
    QStringLiteral("No Cursor auth token found. Open Cursor and sign in.");
const QString kCursorEncryptedSentence = QString(CursorSessionSource::kEncryptedSentence);
const QString kCursorSignedOutSentence =
    QStringLiteral("Cursor signed this account out. Sign in to it again.");
const QString kCursorExpiredSentence =
    QStringLiteral("Cursor session expired. Open Cursor to refresh.");
const QString kCursorUnreadableSentence =
    QStringLiteral("Cursor's database is busy or could not be read. Try again later.");

constexpr double kCursorInterval = 300.0;
constexpr double kCursorSlowInterval = 600.0;
constexpr int kCursorSlowAfter = 3;

QString cursorStorageKey(const std::optional<accounts::AppAccount>& account)
{
    return account ? account->id : QStringLiteral("cursor");
}

// The token of a cookie value: the part after the last separator.
QString cursorCookieToken(const QString& cookie)
{
    const qsizetype at = cookie.lastIndexOf(kCursorCookieSeparator);
    return at < 0 ? cookie : cookie.mid(at + kCursorCookieSeparator.size());
}

// The user id of a cookie value: the part before the first separator.
QString cursorCookieUser(const QString& cookie)
{
    const qsizetype at = cookie.indexOf(kCursorCookieSeparator);
    return at < 0 ? QString() : cookie.left(at);
}

std::optional<QString> cursorCookieOf(const QString& token)
{
    return CursorSessionSource::cookieValue(CursorSessionSource::tokenSubject(token), token);
}

} // namespace

CursorUsageViewModel::CursorUsageViewModel(std::optional<accounts::AppAccount> account,
                                           Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? m_environment.clock : &base::Clock::system())
    , m_preferences(m_environment.preferences ? m_environment.preferences
                                              : &base::Preferences::shared())
    , m_storageKey(cursorStorageKey(account))
    , m_apiService(m_environment.hosts)
    , m_underUseNotifier(QStringLiteral("QM.") + m_storageKey, *m_preferences)
    , m_columnState(
          std::make_unique<core::MenuBarColumnState>(core::ToolID::Cursor, *m_preferences))
    , m_account(std::move(account))
    , m_sessionHistory(m_storageKey, 18000.0, 10.0, m_clock->now())
    , m_dailyUsageHistory(history::DailyUsageHistory::load(
          m_storageKey, history::DailyUsageMeasurement::SessionWindows, m_clock->now()))
    , m_display(kCursorDisplay, *m_preferences,
                [this] {
                    Q_EMIT settingsChanged();
                    Q_EMIT changed();
                })
    , m_schedule(
          *m_clock, [this] { return refreshPass(); }, core::RefreshSchedule::Join::atOnce)
{
    const base::Instant created = m_clock->now();
    m_usageSummary.billingCycleStart = created;
    m_usageSummary.billingCycleEnd = created;
    if (!m_environment.accountStore) {
        m_environment.accountStore = &CursorAccountStore::shared();
    }
    if (!m_environment.signIn) {
        m_environment.signIn = &CursorSignInService::shared();
    }
    m_session = m_environment.session;
    if (!m_session) {
        m_session = isMain() ? CursorOwnSession::shared()
                             : m_environment.accountStore->session(m_account->id);
    }
    if (isMain()) {
        if (!m_environment.sessions) {
            m_environment.sessions = std::make_shared<CursorSessionSource>(
                m_environment.home, m_environment.configHome, nullptr, m_session);
        }
        m_localReader =
            std::make_shared<CursorAuthReader>(m_environment.configHome, m_environment.home);
    }

    // The right column is a setting too: the menu bar and the settings redraw with it.
    for (const auto signal :
         {&core::MenuBarColumnState::rightRawChanged, &core::MenuBarColumnState::previewChanged}) {
        connect(m_columnState.get(), signal, this, [this] {
            Q_EMIT settingsChanged();
            Q_EMIT changed();
        });
    }
    announceChangesOn(
        this, &CursorUsageViewModel::usageChanged, &CursorUsageViewModel::historiesChanged,
        &CursorUsageViewModel::errorMessageChanged, &CursorUsageViewModel::lastUpdatedChanged,
        &CursorUsageViewModel::sessionChanged, &CursorUsageViewModel::rateUpdateTriggerChanged,
        &CursorUsageViewModel::usageDataChanged, &CursorUsageViewModel::settingsChanged,
        &CursorUsageViewModel::accountChanged);
    core::followRefreshBroadcasts(
        this,
        [this] {
            if (m_started) {
                refresh(); // runs on by itself
            }
        },
        [this](const QSet<QString>& keys) { settingsSynced(keys); },
        [this](const QSet<QString>& keys) {
            if (!keys.contains(m_storageKey)) {
                return;
            }
            m_dailyUsageHistory.reloadIfChanged(keys, now());
            Q_EMIT historiesChanged();
            Q_EMIT changed();
        });
}

CursorUsageViewModel::~CursorUsageViewModel() = default;

CursorUsageViewModel*
CursorUsageViewModel::makeAccountViewModel(const accounts::AppAccount& account,
                                           QObject* parent) const
{
    Environment environment = m_environment;
    // The account reads through its own session only.
    environment.session.reset();
    environment.sessions.reset();
    return new CursorUsageViewModel(account, std::move(environment), parent);
}

base::Instant CursorUsageViewModel::now() const
{
    return m_clock->now();
}

QString CursorUsageViewModel::id() const
{
    return m_account ? m_account->id : QString(kMainAccountID);
}

void CursorUsageViewModel::setAccount(const accounts::AppAccount& account)
{
    // The storage key stays: an account keeps its id for life.
    if (!m_account) {
        return;
    }
    assign(m_account, std::optional<accounts::AppAccount>(account),
           &CursorUsageViewModel::accountChanged);
}

// ---- Lifecycle ----------------------------------------------------------------------------

void CursorUsageViewModel::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    assign(m_isLoading, true, &CursorUsageViewModel::isLoadingChanged);
    loadCaches();
    const auto firstRun = [](QPointer<CursorUsageViewModel> self) -> QCoro::Task<> {
        co_await self->performRefresh();
        if (self) {
            self->assign(self->m_isLoading, false, &CursorUsageViewModel::isLoadingChanged);
        }
    };
    firstRun(QPointer<CursorUsageViewModel>(this)); // runs on by itself
    m_schedule.startLoop(
        [this] {
            return m_consecutiveFailures < kCursorSlowAfter ? kCursorInterval : kCursorSlowInterval;
        },
        [this](base::Instant at) {
            assign(m_nextRefreshAt, std::optional<base::Instant>(at),
                   &CursorUsageViewModel::nextRefreshAtChanged);
        });
    if (isMain()) {
        m_schedule.startTicks(kRateTick, [this] {
            assign(m_rateUpdateTrigger, m_rateUpdateTrigger + 1,
                   &CursorUsageViewModel::rateUpdateTriggerChanged);
        });
    }
}

void CursorUsageViewModel::stop()
{
    m_schedule.stop();
    m_started = false;
}

QCoro::Task<> CursorUsageViewModel::refresh()
{
    QPointer<CursorUsageViewModel> self(this);
    assign(m_isLoading, true, &CursorUsageViewModel::isLoadingChanged);
    m_refusedCookieWait.nextAskAt.reset();
    co_await performRefresh();
    if (self) {
        assign(m_isLoading, false, &CursorUsageViewModel::isLoadingChanged);
    }
}

void CursorUsageViewModel::loadCaches()
{
    const QString usageName = m_storageKey + QStringLiteral("-usage");
    if (const std::optional<QByteArray> bytes = core::cache::readCacheFile(usageName)) {
        const std::optional<QJsonObject> json = base::json::parseObject(*bytes);
        if (const std::optional<CursorUsageSummary> cached =
                json ? CursorUsageSummary::fromJson(*json) : std::nullopt) {
            assign(m_usageSummary, *cached, &CursorUsageViewModel::usageChanged);
        }
    }
    if (const std::optional<base::Instant> at = core::cache::readLastRefresh(m_storageKey)) {
        assign(m_lastUpdated, std::optional<base::Instant>(*at),
               &CursorUsageViewModel::lastUpdatedChanged);
    }
}

// ---- Refresh run --------------------------------------------------------------------------

QCoro::Task<> CursorUsageViewModel::refreshPass()
{
    QPointer<CursorUsageViewModel> self(this);
    // Our own sign-in's token is renewed well before it runs out: drop it so the resolve below
    // asks the session, which renews it when due.
    if (m_sessionSource == CursorSessionSource::Source::quillmere && m_cachedCookie) {
        const std::optional<double> left =
            CursorSignIn::secondsUntilExpiry(cursorCookieToken(*m_cachedCookie), now());
        if (!left || *left < kRenewBefore) {
            m_cachedCookie.reset();
        }
    }
    if (!m_cachedCookie) {
        const std::optional<QString> cookie = co_await resolveSessionCookie();
        if (!self) {
            co_return;
        }
        m_cachedCookie = cookie;
    }
    if (m_cachedCookie) {
        co_await fetchWebUsage();
        if (!self) {
            co_return;
        }
    }
    co_await loadLocalUsage();
}

void CursorUsageViewModel::forgetSessionUser()
{
    if (!m_sessionUserID && m_hasLookedUpSession) {
        return;
    }
    assign(m_sessionUserID, std::optional<QString>(), &CursorUsageViewModel::sessionChanged);
    assign(m_hasLookedUpSession, true, &CursorUsageViewModel::sessionChanged);
    if (onSessionUserChanged) {
        onSessionUserChanged();
    }
}

void CursorUsageViewModel::setSessionUser(const QString& userID)
{
    if (m_sessionUserID == userID && m_hasLookedUpSession) {
        return;
    }
    assign(m_sessionUserID, std::optional<QString>(userID), &CursorUsageViewModel::sessionChanged);
    assign(m_hasLookedUpSession, true, &CursorUsageViewModel::sessionChanged);
    if (onSessionUserChanged) {
        onSessionUserChanged();
    }
}

QCoro::Task<std::optional<QString>> CursorUsageViewModel::resolveSessionCookie()
{
    if (!isMain()) {
        co_return co_await addedAccountCookie();
    }
    QPointer<CursorUsageViewModel> self(this);
    const std::shared_ptr<CursorSessionSource> sessions = m_environment.sessions;
    const std::optional<base::Instant> at = now();
    const CursorSessionSource::Lookup lookup = co_await sessions->resolve(at);
    if (!self) {
        co_return std::nullopt;
    }
    using Kind = CursorSessionSource::Lookup::Kind;
    if (lookup.kind == Kind::unreadable) {
        // Whether Cursor still holds a session is unknown: the reading and the flags stay.
        assign(m_errorMessage, std::optional<QString>(kCursorUnreadableSentence),
               &CursorUsageViewModel::errorMessageChanged);
        co_return std::nullopt;
    }
    const std::optional<QString> cookie =
        lookup.kind == Kind::found ? cursorCookieOf(lookup.token) : std::nullopt;
    if (cookie) {
        setSessionUser(cursorCookieUser(*cookie));
        assign(m_needsSignIn, false, &CursorUsageViewModel::sessionChanged);
        assign(m_sessionSource, std::optional<CursorSessionSource::Source>(lookup.source),
               &CursorUsageViewModel::sessionChanged);
        co_return cookie;
    }
    forgetSessionUser();
    const bool encrypted = lookup.kind == Kind::encrypted;
    assign(m_needsSignIn, encrypted, &CursorUsageViewModel::sessionChanged);
    assign(m_sessionSource, std::optional<CursorSessionSource::Source>(),
           &CursorUsageViewModel::sessionChanged);
    assign(m_needsSetup, true, &CursorUsageViewModel::sessionChanged);
    assign(m_errorMessage,
           std::optional<QString>(encrypted ? kCursorEncryptedSentence : kCursorNoTokenSentence),
           &CursorUsageViewModel::errorMessageChanged);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CursorUsageViewModel::addedAccountCookie()
{
    QPointer<CursorUsageViewModel> self(this);
    const std::shared_ptr<CursorOwnSession> session = m_session;
    const base::Instant at = now();
    const std::optional<QString> token = co_await session->currentToken(at);
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<QString> cookie = token ? cursorCookieOf(*token) : std::nullopt;
    if (cookie) {
        assign(m_needsSignIn, false, &CursorUsageViewModel::sessionChanged);
        assign(m_needsSetup, false, &CursorUsageViewModel::sessionChanged);
        assign(m_sessionSource,
               std::optional<CursorSessionSource::Source>(CursorSessionSource::Source::quillmere),
               &CursorUsageViewModel::sessionChanged);
        co_return cookie;
    }
    assign(m_needsSignIn, true, &CursorUsageViewModel::sessionChanged);
    assign(m_sessionSource, std::optional<CursorSessionSource::Source>(),
           &CursorUsageViewModel::sessionChanged);
    assign(m_needsSetup, true, &CursorUsageViewModel::sessionChanged);
    assign(m_errorMessage, std::optional<QString>(kCursorSignedOutSentence),
           &CursorUsageViewModel::errorMessageChanged);
    co_return std::nullopt;
}

QCoro::Task<> CursorUsageViewModel::fetchWebUsage()
{
    QPointer<CursorUsageViewModel> self(this);
    if (core::RefreshSchedule::isHeldOffline(m_environment.offlineSince, now())) {
        co_return;
    }
    const QString cookie = *m_cachedCookie;
    if (m_refusedCookie == cookie && !m_refusedCookieWait.isDue(now())) {
        assign(m_needsSignIn, !isMain(), &CursorUsageViewModel::sessionChanged);
        co_return;
    }
    const CursorAPIService::UsageResult result = co_await m_apiService.fetchUsage(cookie);
    if (!self) {
        co_return;
    }
    if (result.summary) {
        applyReading(*result.summary);
        co_return;
    }
    ++m_consecutiveFailures;
    if (result.error.kind == CursorAPIError::Kind::unauthorized) {
        co_await recoverFromRefusal(cookie);
        co_return;
    }
    // The last good reading stays beside the sentence.
    showFailure(result.error);
}

QCoro::Task<> CursorUsageViewModel::recoverFromRefusal(QString refused)
{
    QPointer<CursorUsageViewModel> self(this);
    m_cachedCookie.reset();
    if (m_sessionSource == CursorSessionSource::Source::quillmere) {
        const std::shared_ptr<CursorOwnSession> session = m_session;
        if (const std::optional<CursorSignIn::Tokens> pair = co_await session->tokens()) {
            const base::Instant at = now();
            co_await session->renew(pair->accessToken, pair->refreshToken, at);
        }
        if (!self) {
            co_return;
        }
    }
    const std::optional<QString> cookie = co_await resolveSessionCookie();
    if (!self || !cookie) {
        co_return;
    }
    m_cachedCookie = cookie;
    if (*cookie == refused) {
        refuseCookie(*cookie);
        co_return;
    }
    const CursorAPIService::UsageResult retry = co_await m_apiService.fetchUsage(*cookie);
    if (!self) {
        co_return;
    }
    if (retry.summary) {
        keepReading(*retry.summary);
        co_return;
    }
    if (isMain() || retry.error.kind == CursorAPIError::Kind::unauthorized) {
        refuseCookie(*cookie);
        co_return;
    }
    showFailure(retry.error);
}

void CursorUsageViewModel::showFailure(const CursorAPIError& error)
{
    // No network at all: the figures shown, if any, are the last ones read.
    const QString text =
        error.unreachable ? platform::offlineText(m_lastUpdated.has_value()) : error.text();
    assign(m_errorMessage, std::optional<QString>(text),
           &CursorUsageViewModel::errorMessageChanged);
}

bool CursorUsageViewModel::isUnreachable() const
{
    return m_errorMessage && platform::isOfflineText(*m_errorMessage);
}

void CursorUsageViewModel::refuseCookie(const QString& cookie)
{
    m_refusedCookie = cookie;
    m_refusedCookieWait.recordAsk(now());
    assign(m_needsSignIn, !isMain(), &CursorUsageViewModel::sessionChanged);
    assign(m_errorMessage,
           std::optional<QString>(isMain() ? kCursorExpiredSentence : kCursorSignedOutSentence),
           &CursorUsageViewModel::errorMessageChanged);
    Q_EMIT changed(); // needsSetup() follows the wait
}

// The reading of the one retry after a refusal: stored and cached, the rest waits for the next
// run.
void CursorUsageViewModel::keepReading(const CursorUsageSummary& summary)
{
    assign(m_usageSummary, summary, &CursorUsageViewModel::usageChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(now()),
           &CursorUsageViewModel::lastUpdatedChanged);
    assign(m_errorMessage, std::optional<QString>(), &CursorUsageViewModel::errorMessageChanged);
    m_consecutiveFailures = 0;
    m_refusedCookie.reset();
    m_refusedCookieWait.reset();
    if (const std::optional<QJsonObject> json = summary.toJson()) {
        core::cache::writeCacheFile(*json, m_storageKey + QStringLiteral("-usage"));
    }
    Q_EMIT changed();
}

void CursorUsageViewModel::applyReading(const CursorUsageSummary& summary)
{
    keepReading(summary);
    assign(m_needsSetup, false, &CursorUsageViewModel::sessionChanged);
    assign(m_needsSignIn, false, &CursorUsageViewModel::sessionChanged);
    const base::Instant at = now();
    core::cache::writeLastRefresh(m_storageKey, at);
    m_sessionHistory.record(summary.paceDelta(at), at);
    m_dailyUsageHistory.recordPercent(summary.usedPercent(), std::nullopt, at);
    Q_EMIT historiesChanged();
    Q_EMIT changed();
    checkThresholdNotifications();
    checkUnderUseNotification();
}

QCoro::Task<> CursorUsageViewModel::loadLocalUsage()
{
    if (!isMain()) {
        co_return;
    }
    QPointer<CursorUsageViewModel> self(this);
    const std::shared_ptr<CursorAuthReader> reader = m_localReader;
    const base::Instant at = now();
    const std::optional<CursorUsageData> data = co_await reader->read(at);
    // A busy database gives no reading: the last one stays rather than part of a new one.
    if (!self || !data) {
        co_return;
    }
    assign(m_usageData, *data, &CursorUsageViewModel::usageDataChanged);
}

// ---- Sign-in ------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> CursorUsageViewModel::signIn(bool copyLink)
{
    QPointer<CursorUsageViewModel> self(this);
    CursorSignInService& service = *m_environment.signIn;
    if (isMain()) {
        const std::optional<CursorSignInError> error = co_await service.signInOwnSession();
        if (error) {
            co_return *error == CursorSignInError::cancelled
                ? std::nullopt
                : std::optional<QString>(cursorSignInErrorText(*error));
        }
    } else {
        const CursorSignInService::Outcome outcome = co_await service.signIn(copyLink);
        if (const auto* error = std::get_if<CursorSignInError>(&outcome)) {
            co_return *error == CursorSignInError::cancelled
                ? std::nullopt
                : std::optional<QString>(cursorSignInErrorText(*error));
        }
        if (!self) {
            co_return std::nullopt;
        }
        const CursorSignIn::Tokens tokens = std::get<CursorSignIn::Tokens>(outcome);
        const QString accountID = m_account->id;
        const std::optional<CursorAccountStore::Failure> failure =
            co_await m_environment.accountStore->update(accountID, tokens);
        if (failure) {
            co_return cursorAccountFailureText(*failure);
        }
    }
    if (!self) {
        co_return std::nullopt;
    }
    m_cachedCookie.reset();
    co_await refresh();
    co_return std::nullopt;
}

QCoro::Task<> CursorUsageViewModel::signOutOwnSession()
{
    QPointer<CursorUsageViewModel> self(this);
    const std::shared_ptr<CursorOwnSession> session = CursorOwnSession::shared();
    co_await session->clear();
    if (!self) {
        co_return;
    }
    m_cachedCookie.reset();
    co_await refresh();
}

// ---- Settings -----------------------------------------------------------------------------

void CursorUsageViewModel::settingsSynced(const QSet<QString>& keys)
{
    m_display.takeSynced(keys);
    m_columnState->handleSettingsDidChange(keys);
}

QString planCardTitle(const CursorUsageViewModel& model)
{
    // A cycle of up to eight days reads as weekly.
    constexpr double kWeekCycle = 691200.0;
    const CursorUsageSummary& summary = model.usageSummary();
    if (summary.planUsage.limit >= 1) {
        return QStringLiteral("Monthly Spending");
    }
    const double length = summary.billingCycleEnd - summary.billingCycleStart;
    return length > 0 && length <= kWeekCycle ? QStringLiteral("Weekly Usage")
                                              : QStringLiteral("Included Usage");
}

} // namespace quillmere::providers::cursor
