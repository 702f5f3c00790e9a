#include "providers/mistral/MistralLoginService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/NextSignal.h"
#include "providers/common/CookieHeader.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/mistral/MistralService.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <variant>

namespace quillmere::providers::mistral {

namespace {

Q_LOGGING_CATEGORY(lcMistralAuth, "quillmere.MistralAuth")

const QString kMistralSessionAccount = QStringLiteral("mistral-session");

// Appended to the engine's own user agent, as the console expects of a browser.
const QString kMistralUserAgentSuffix = QStringLiteral("Version/18.0 Safari/605.1.15");

// The host is the domain or one of its subdomains; compared lower-cased.
bool isMistralDomainHost(const QString& host, const MistralHosts& hosts)
{
    const QString domain = hosts.domain.toLower();
    const QString lowered = host.toLower();
    return !lowered.isEmpty() && (lowered == domain || lowered.endsWith(QLatin1Char('.') + domain));
}

QString trimmedDots(const QString& domain)
{
    qsizetype first = 0;
    qsizetype last = domain.size();
    while (first < last && domain.at(first) == QLatin1Char('.')) {
        ++first;
    }
    while (last > first && domain.at(last - 1) == QLatin1Char('.')) {
        --last;
    }
    return domain.mid(first, last - first);
}

// "ory_session_…=value" or "ory_kratos_session=value": the first such pair of the header.
std::optional<QString> mistralSessionCookie(const QString& header)
{
    for (const auto& [name, value] : parseCookieHeader(header)) {
        if (name.startsWith(QLatin1StringView("ory_session_")) ||
            name == QLatin1StringView("ory_kratos_session")) {
            return name + QLatin1Char('=') + value;
        }
    }
    return std::nullopt;
}

} // namespace

QString description(MistralLoginError error)
{
    switch (error) {
    case MistralLoginError::alreadyOpen:
        return QStringLiteral("A Mistral sign-in window is already open.");
    case MistralLoginError::cancelled:
        return QStringLiteral("Mistral sign-in was cancelled.");
    case MistralLoginError::timeout:
        return QStringLiteral("Mistral sign-in timed out. Please try again.");
    case MistralLoginError::pageCrashed:
        return QStringLiteral("The Mistral sign-in page stopped unexpectedly. Please try again.");
    case MistralLoginError::keychainSaveFailed:
        return QStringLiteral("The Mistral session could not be saved to the keyring.");
    case MistralLoginError::webSignInMissing:
        return system::webSignInMissingText(QStringLiteral("Mistral")) +
               QStringLiteral(" Install it, or paste a session in Settings, Providers, Mistral.");
    }
    return QString();
}

MistralLoginService::MistralLoginService(base::Clock& clock,
                                         system::WebSignInPage::Factory makePage,
                                         MistralHosts hosts, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_makePage(std::move(makePage))
    , m_hosts(std::move(hosts))
{
}

MistralLoginService::~MistralLoginService()
{
    m_attemptTasks.cancel();
}

MistralLoginService& MistralLoginService::shared()
{
    static MistralLoginService* const instance =
        new MistralLoginService(base::Clock::system(), &system::makeWebSignInWindow);
    return *instance;
}

QCoro::Task<std::optional<MistralLoginError>> MistralLoginService::signIn()
{
    if (m_pending) {
        co_return MistralLoginError::alreadyOpen;
    }
    system::WebSignInPage::Options options;
    options.title = QStringLiteral("Mistral Sign In");
    options.userAgentSuffix = kMistralUserAgentSuffix;
    const MistralHosts hosts = m_hosts;
    options.navigationPolicy = [hosts](const system::WebNavigation& navigation) {
        return navigationVerdict(navigation, hosts);
    };
    options.newWindowPolicy = [hosts](const system::WebNavigation& navigation) {
        return newWindowVerdict(navigation, hosts);
    };
    m_page = m_makePage(std::move(options));
    if (!m_page) {
        co_return MistralLoginError::webSignInMissing; // logged where the module failed to load
    }
    m_checking = false;
    m_lastProbedHeader.reset();
    m_attemptID = QUuid::createUuid();
    m_outcome.reset();
    m_pending = true;
    m_attemptTasks = base::CancellationToken();

    system::WebSignInPage* page = m_page.get();
    connect(page, &system::WebSignInPage::urlChanged, this, [this] { startCheck(); });
    connect(page, &system::WebSignInPage::loadFinished, this, [this](bool ok) {
        if (ok) {
            startCheck();
        }
    });
    connect(page, &system::WebSignInPage::loadFailed, this, [](const QString& reason) {
        qCCritical(lcMistralAuth, "Mistral sign-in navigation failed: %s", qUtf8Printable(reason));
    });
    connect(page, &system::WebSignInPage::pageCrashed, this,
            [this] { finish(MistralLoginError::pageCrashed, true); });
    connect(page, &system::WebSignInPage::closedByUser, this,
            [this] { finish(MistralLoginError::cancelled, false); });
    page->open(QUrl(m_hosts.console + QLatin1Char('/')));

    const base::CancellationToken tasks = m_attemptTasks;
    base::startDetached([this, tasks] { return poll(tasks); });
    base::startDetached([this, tasks] { return timeOut(tasks); });

    const QPointer<MistralLoginService> self(this);
    while (self && m_pending) {
        co_await base::nextSignal(this, &MistralLoginService::attemptEnded);
    }
    if (!self) {
        co_return MistralLoginError::cancelled;
    }
    co_return m_outcome;
}

QCoro::Task<> MistralLoginService::poll(base::CancellationToken cancel)
{
    const QPointer<MistralLoginService> self(this);
    base::Clock& clock = m_clock; // outlives the service
    while (!cancel.isCancelled()) {
        const bool waited = co_await clock.sleep(kPollSeconds, cancel);
        if (!waited || !self || cancel.isCancelled() || !m_pending) {
            co_return;
        }
        co_await checkSession();
    }
}

QCoro::Task<> MistralLoginService::timeOut(base::CancellationToken cancel)
{
    const QPointer<MistralLoginService> self(this);
    base::Clock& clock = m_clock; // outlives the service
    const bool waited = co_await clock.sleep(kTimeoutSeconds, cancel);
    if (waited && self && !cancel.isCancelled()) {
        finish(MistralLoginError::timeout, true);
    }
}

void MistralLoginService::startCheck()
{
    const QPointer<MistralLoginService> self(this);
    base::startDetached([self]() -> QCoro::Task<> {
        if (self) {
            co_await self->checkSession();
        }
    });
}

std::optional<QString> MistralLoginService::currentHeader() const
{
    if (!m_page) {
        return std::nullopt;
    }
    return sessionHeader(m_page->cookies(), m_hosts, m_clock.now());
}

QCoro::Task<> MistralLoginService::checkSession()
{
    if (m_checking || !m_pending || !m_page) {
        co_return;
    }
    const QUuid attempt = m_attemptID;
    const std::optional<QString> header = currentHeader();
    // A header goes to the usage endpoint at most once per attempt, whatever it answered.
    if (!header || m_lastProbedHeader == header) {
        co_return;
    }
    m_checking = true;
    m_lastProbedHeader = header;
    const QPointer<MistralLoginService> self(this);
    const QString probed = *header;
    const MistralHosts hosts = m_hosts;
    const MistralService::UsageOutcome outcome =
        co_await MistralService::usageOutcome(probed, hosts);
    if (!self || m_attemptID != attempt) {
        co_return; // a later attempt owns the state now
    }
    // Only a refusal says the session is no good: a console that answered at all, or could not be
    // reached, let the user get this far. A refused session keeps the window open.
    if (std::holds_alternative<MistralService::Rejected>(outcome) || !m_pending) {
        m_checking = false;
        co_return;
    }
    const QString chosen = headerToStore(probed, currentHeader());
    const QString account = kMistralSessionAccount;
    const bool saved = co_await keys::APIKeyStore::save(chosen, account);
    if (!self || m_attemptID != attempt) {
        co_return;
    }
    m_checking = false;
    if (!saved) {
        finish(MistralLoginError::keychainSaveFailed, true);
        co_return;
    }
    qCInfo(lcMistralAuth, "Mistral sign-in completed");
    finish(std::nullopt, true);
}

void MistralLoginService::finish(std::optional<MistralLoginError> error, bool closeWindow)
{
    if (!m_pending) {
        return;
    }
    m_pending = false;
    m_outcome = error;
    m_attemptTasks.cancel();
    if (m_page) {
        m_page->disconnect(this);
        if (closeWindow) {
            m_page->close();
        }
        // The user's close reaches us from inside the window's own close handling.
        m_page.release()->deleteLater();
    }
    Q_EMIT attemptEnded();
}

std::optional<QString> MistralLoginService::sessionHeader(const QList<system::WebCookie>& cookies,
                                                          const MistralHosts& hosts,
                                                          base::Instant now)
{
    QList<system::WebCookie> kept;
    for (const system::WebCookie& cookie : cookies) {
        const bool current =
            !cookie.expiresAt || cookie.expiresAt->secondsSince1970 > now.secondsSince1970;
        if (current && isMistralDomainHost(trimmedDots(cookie.domain), hosts)) {
            kept.append(cookie);
        }
    }
    // Console-host cookies last, so they win over same-named cookies of the wider domain.
    const QString consoleHost = QUrl(hosts.console).host().toLower();
    const auto onConsole = [&consoleHost](const system::WebCookie& cookie) {
        return cookie.domain.toLower().endsWith(consoleHost);
    };
    std::stable_partition(kept.begin(), kept.end(), [&onConsole](const system::WebCookie& cookie) {
        return !onConsole(cookie);
    });
    CookiePairs pairs;
    for (const system::WebCookie& cookie : kept) {
        pairs.append({cookie.name, cookie.value});
    }
    return MistralPayloads::sessionCookieHeader(pairs);
}

QString MistralLoginService::headerToStore(const QString& checked,
                                           const std::optional<QString>& later)
{
    if (!later) {
        return checked;
    }
    return mistralSessionCookie(checked) == mistralSessionCookie(*later) ? *later : checked;
}

system::WebNavigationVerdict
MistralLoginService::navigationVerdict(const system::WebNavigation& navigation,
                                       const MistralHosts& hosts)
{
    if (navigation.url.isEmpty()) {
        return system::WebNavigationVerdict::cancel;
    }
    if (navigation.mainFrame && navigation.url.scheme().toLower() != QLatin1StringView("https")) {
        return system::WebNavigationVerdict::cancel;
    }
    if (!navigation.linkClick || isMistralDomainHost(navigation.url.host(), hosts)) {
        return system::WebNavigationVerdict::allow;
    }
    return system::WebNavigationVerdict::openInBrowser;
}

system::WebNewWindowVerdict
MistralLoginService::newWindowVerdict(const system::WebNavigation& navigation,
                                      const MistralHosts& hosts)
{
    if (navigation.url.scheme().toLower() != QLatin1StringView("https")) {
        return system::WebNewWindowVerdict::ignore;
    }
    if (isMistralDomainHost(navigation.url.host(), hosts) || !navigation.linkClick) {
        return system::WebNewWindowVerdict::loadHere;
    }
    return system::WebNewWindowVerdict::openInBrowser;
}

} // namespace quillmere::providers::mistral
