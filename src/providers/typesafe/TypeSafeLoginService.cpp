#include "providers/typesafe/TypeSafeLoginService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Logging.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "providers/typesafe/TypeSafeHintBar.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace quillmere::providers::typesafe {

namespace {

using Kind = TypeSafeLoginError::Kind;

const QString kTypeSafeTitle = QStringLiteral("TypeSafe Sign In");

void typeSafeLog(const QString& line)
{
    base::consoleLine(u"TypeSafeAuth", line);
}

// "HTTP <status>" when the answer carries one, else "no answer".
QString typeSafeAnswerSummary(const QVariant& answer)
{
    const QJsonObject object =
        QJsonDocument::fromJson(answer.toMap().value(QStringLiteral("text")).toString().toUtf8())
            .object();
    const QJsonValue status = object.value(QLatin1StringView("status"));
    if (status.isDouble()) {
        return QStringLiteral("HTTP ") + QString::number(status.toInt());
    }
    return QStringLiteral("no answer");
}

TypeSafeLoginError typeSafeLoginError(Kind kind, QString message = {})
{
    return TypeSafeLoginError{kind, {}, std::move(message)};
}

} // namespace

const QString TypeSafeLoginService::kLastSignInKey = QStringLiteral("QM.typesafe.lastSignIn");

TypeSafeLoginService::TypeSafeLoginService(base::Clock& clock, base::Preferences& preferences,
                                           system::WebSignInPage::Factory makePage,
                                           TypeSafeHosts hosts, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_makePage(std::move(makePage))
    , m_hosts(std::move(hosts))
{
}

TypeSafeLoginService::~TypeSafeLoginService()
{
    m_attemptTasks.cancel();
}

TypeSafeLoginService& TypeSafeLoginService::shared()
{
    static TypeSafeLoginService* const instance = new TypeSafeLoginService(
        base::Clock::system(), base::Preferences::shared(), &system::makeWebSignInWindow);
    return *instance;
}

std::optional<QString> TypeSafeLoginService::lastSignInDescription() const
{
    const std::optional<QString> record = m_preferences.string(kLastSignInKey);
    if (!record) {
        return std::nullopt;
    }
    return QStringLiteral("TypeSafe sign-in, last attempt: ") + *record;
}

QCoro::Task<TypeSafeLoginService::Outcome> TypeSafeLoginService::signIn()
{
    if (!isRunning()) {
        const QUrl login(m_hosts.console + QStringLiteral("/login?returnTo=%2Fusage"),
                         QUrl::StrictMode);
        if (!login.isValid() || login.scheme() != QLatin1StringView("https") ||
            login.host().isEmpty()) {
            co_return typeSafeLoginError(Kind::invalidURL);
        }
        auto hintBar = std::make_unique<TypeSafeHintBar>();
        system::WebSignInPage::Options options;
        options.title = kTypeSafeTitle;
        options.userAgentSuffix = QStringLiteral("Version/18.0 Safari/605.1.15");
        const TypeSafeHosts hosts = m_hosts;
        options.navigationPolicy = [hosts](const system::WebNavigation& navigation) {
            const system::WebNavigationVerdict verdict =
                TypeSafePageRules::navigationVerdict(navigation, hosts);
            if (verdict == system::WebNavigationVerdict::allow && navigation.mainFrame) {
                const QString host = navigation.url.host();
                typeSafeLog(QStringLiteral("TypeSafe sign-in page ") +
                            (host.isEmpty() ? QStringLiteral("-") : host) + navigation.url.path());
            }
            return verdict;
        };
        options.newWindowPolicy = [hosts](const system::WebNavigation& navigation) {
            return TypeSafePageRules::newWindowVerdict(navigation, hosts);
        };
        options.header = hintBar.get();
        m_page = m_makePage(std::move(options));
        if (!m_page) {
            co_return typeSafeLoginError(Kind::webSignInMissing); // logged where it failed
        }
        m_hintBar = hintBar.release(); // the window owns it now
        ++m_attempt;
        m_waiters = 1;
        m_completing = false;
        m_notSignedInURL.reset();
        m_lastPath.reset();
        m_lastRefusal.reset();
        m_step = TypeSafeConsoleStep{};
        m_attemptTasks = base::CancellationToken();

        system::WebSignInPage* page = m_page.get();
        connect(page, &system::WebSignInPage::urlChanged, this, [this] { checkPage(); });
        connect(page, &system::WebSignInPage::loadingChanged, this, [this] { checkPage(); });
        connect(page, &system::WebSignInPage::loadFinished, this, [this] { checkPage(); });
        connect(page, &system::WebSignInPage::loadFailed, this, [this](const QString& reason) {
            if (!m_completing) {
                typeSafeLog(QStringLiteral("TypeSafe sign-in navigation failed: ") + reason);
            }
        });
        connect(page, &system::WebSignInPage::pageCrashed, this,
                [this] { finish(typeSafeLoginError(Kind::sessionUnavailable), true); });
        connect(page, &system::WebSignInPage::closedByUser, this,
                [this] { finish(typeSafeLoginError(Kind::cancelled), false); });
        typeSafeLog(QStringLiteral("TypeSafe sign-in started"));
        page->open(login);
        const base::CancellationToken tasks = m_attemptTasks;
        const quint64 attempt = m_attempt;
        base::startDetached([this, tasks, attempt] { return timeOut(tasks, attempt); });
    } else {
        ++m_waiters;
        if (m_page) {
            m_page->bringToFront();
        }
    }
    const quint64 attempt = m_attempt;
    const QPointer<TypeSafeLoginService> self(this);
    while (self && !m_outcomes.contains(attempt)) {
        co_await base::nextSignal(this, &TypeSafeLoginService::attemptEnded);
    }
    if (!self) {
        co_return typeSafeLoginError(Kind::cancelled);
    }
    const Outcome outcome = m_outcomes.value(attempt);
    if (--m_unresumed[attempt] <= 0) {
        m_outcomes.remove(attempt);
        m_unresumed.remove(attempt);
    }
    co_return outcome;
}

void TypeSafeLoginService::checkPage()
{
    if (!isRunning() || !m_page) {
        return;
    }
    const QUrl url = m_page->url();
    if (!url.isEmpty()) {
        updateStep(url);
    }
    if (m_notSignedInURL && *m_notSignedInURL != url) {
        m_notSignedInURL.reset();
    }
    if (m_completing || m_page->isLoading() || url.isEmpty() || m_notSignedInURL == url ||
        !TypeSafePageRules::isConsolePage(url, m_hosts)) {
        return;
    }
    m_completing = true;
    m_page->setTitle(QStringLiteral("Connecting TypeSafe"));
    typeSafeLog(QStringLiteral("TypeSafe console page ") + url.path() +
                QStringLiteral(" reached; verifying session"));
    m_page->runJavaScript(TypeSafePageRules::sessionScript(), {});
    const quint64 attempt = m_attempt;
    base::startDetached([this, attempt, url] { return pollLater(attempt, url, 0.0); });
}

QCoro::Task<> TypeSafeLoginService::pollLater(quint64 attempt, QUrl page, double waited)
{
    const QPointer<TypeSafeLoginService> self(this);
    base::Clock& clock = m_clock; // outlives the service
    const base::CancellationToken cancel = m_attemptTasks;
    const bool slept = co_await clock.sleep(kAnswerPollSeconds, cancel);
    if (!slept || !self || m_attempt != attempt || !isRunning() || !m_page) {
        co_return; // the attempt ended meanwhile: a late answer changes nothing
    }
    askForAnswer(attempt, page, waited + kAnswerPollSeconds);
}

void TypeSafeLoginService::askForAnswer(quint64 attempt, const QUrl& page, double waited)
{
    const QPointer<TypeSafeLoginService> self(this);
    m_page->runJavaScript(
        TypeSafePageRules::answerScript(), [self, attempt, page, waited](const QVariant& value) {
            if (!self || self->m_attempt != attempt || !self->isRunning()) {
                return;
            }
            if (!value.toMap().isEmpty()) {
                self->handleAnswer(page, value);
            } else if (waited >= kAnswerLimitSeconds) {
                const QVariantMap silence{
                    {QStringLiteral("error"),
                     QStringLiteral("The TypeSafe console did not answer in time.")}};
                self->handleAnswer(page, silence);
            } else {
                TypeSafeLoginService* service = self;
                base::startDetached([service, attempt, page, waited] {
                    return service->pollLater(attempt, page, waited);
                });
            }
        });
}

void TypeSafeLoginService::handleAnswer(const QUrl& page, const QVariant& answer)
{
    typeSafeLog(QStringLiteral("TypeSafe /api/me on ") + page.path() + QStringLiteral(": ") +
                typeSafeAnswerSummary(answer));
    const TypeSafePageRules::SessionAnswer read = TypeSafePageRules::sessionIdentity(answer);
    if (const auto* error = std::get_if<TypeSafeLoginError>(&read)) {
        fail(page, *error);
        return;
    }
    if (std::holds_alternative<TypeSafePageRules::NotSignedIn>(read)) {
        typeSafeLog(QStringLiteral("TypeSafe console page ") + page.path() +
                    QStringLiteral(" is not signed in yet"));
        m_notSignedInURL = page;
        m_completing = false;
        m_page->setTitle(kTypeSafeTitle);
        checkPage();
        return;
    }
    const std::optional<QString> cookies =
        TypeSafePageRules::cookieHeader(m_page->cookies(), m_hosts, m_clock.now());
    if (!cookies) {
        fail(page, typeSafeLoginError(Kind::sessionUnavailable));
        return;
    }
    const TypeSafePageRules::Identity identity = std::get<TypeSafePageRules::Identity>(read);
    const QString header = *cookies;
    base::startDetached([this, page, identity, header] { return save(page, identity, header); });
}

QCoro::Task<> TypeSafeLoginService::save(QUrl page, TypeSafePageRules::Identity identity,
                                         QString cookies)
{
    const QPointer<TypeSafeLoginService> self(this);
    const quint64 attempt = m_attempt;
    typeSafeLog(QStringLiteral("TypeSafe session cookies read; saving to the keyring"));
    const QList<TypeSafeSessionAccount> accounts = TypeSafeSessionAccount::all(m_preferences);
    const bool known = std::any_of(accounts.begin(), accounts.end(), [&identity](const auto& a) {
        return a.remoteUserID == identity.remoteUserID;
    });
    if (!known && accounts.size() >= TypeSafeSessionAccount::kMaxAccounts) {
        fail(page, typeSafeLoginError(Kind::accountLimit));
        co_return;
    }
    const base::Instant now = m_clock.now();
    base::Preferences& preferences = m_preferences; // outlives the service
    const bool saved = co_await TypeSafeSessionAccount::upsert(preferences, identity.remoteUserID,
                                                               identity.label, cookies, now);
    if (!self || m_attempt != attempt || !isRunning()) {
        // The attempt ended (timed out, or the window closed) while the keyring saved: the user
        // was told it failed, so the account it would have added goes again.
        if (saved && !known) {
            for (const TypeSafeSessionAccount& added : TypeSafeSessionAccount::all(preferences)) {
                if (added.remoteUserID == identity.remoteUserID) {
                    co_await TypeSafeSessionAccount::remove(preferences, added.id);
                    break;
                }
            }
        }
        co_return;
    }
    const QList<TypeSafeSessionAccount> after = TypeSafeSessionAccount::all(m_preferences);
    const auto found = std::find_if(after.begin(), after.end(), [&identity](const auto& a) {
        return a.remoteUserID == identity.remoteUserID;
    });
    if (!saved || found == after.end()) {
        fail(page, typeSafeLoginError(Kind::keychainSaveFailed));
        co_return;
    }
    typeSafeLog(QStringLiteral("TypeSafe sign-in completed"));
    finish(*found, true);
}

QCoro::Task<> TypeSafeLoginService::timeOut(base::CancellationToken cancel, quint64 attempt)
{
    const QPointer<TypeSafeLoginService> self(this);
    base::Clock& clock = m_clock; // outlives the service
    const bool waited = co_await clock.sleep(kTimeoutSeconds, cancel);
    if (!waited || !self || cancel.isCancelled() || m_attempt != attempt || !isRunning()) {
        co_return;
    }
    typeSafeLog(QStringLiteral("TypeSafe sign-in timed out on ") +
                m_lastPath.value_or(QStringLiteral("no page")) + QStringLiteral(" (") +
                m_step.logDescription() + QLatin1Char(')'));
    finish(TypeSafeLoginError{Kind::timeout, m_step, {}}, true);
}

void TypeSafeLoginService::updateStep(const QUrl& url)
{
    m_lastPath = url.path();
    const TypeSafeConsoleStep step = TypeSafeConsoleStep::fromPageURL(url, m_hosts);
    if (step.kind == TypeSafeConsoleStep::Kind::refused) {
        m_lastRefusal = step.reason;
    }
    if (step == m_step) {
        return;
    }
    m_step = step;
    typeSafeLog(QStringLiteral("TypeSafe sign-in step: ") + step.logDescription());
    if (m_hintBar) {
        m_hintBar->showStep(step);
    }
}

void TypeSafeLoginService::fail(const QUrl& page, const TypeSafeLoginError& error)
{
    typeSafeLog(QStringLiteral("TypeSafe sign-in failed after ") + page.path() +
                QStringLiteral(": ") + error.description());
    finish(error, true);
}

void TypeSafeLoginService::finish(const Outcome& outcome, bool closeWindow)
{
    if (!isRunning()) {
        return;
    }
    m_outcomes.insert(m_attempt, outcome);
    m_unresumed.insert(m_attempt, m_waiters);
    m_waiters = 0;
    m_attemptTasks.cancel();
    if (m_page) {
        m_page->disconnect(this);
        if (closeWindow) {
            m_page->close();
        }
        // The user's close reaches us from inside the window's own close handling.
        m_page.release()->deleteLater();
    }
    m_hintBar = nullptr;
    m_completing = false;
    m_notSignedInURL.reset();
    recordLastSignIn(outcome);
    m_lastPath.reset();
    m_lastRefusal.reset();
    m_step = TypeSafeConsoleStep{};
    Q_EMIT attemptEnded();
}

void TypeSafeLoginService::recordLastSignIn(const Outcome& outcome)
{
    QString summary = QStringLiteral("no page");
    if (m_lastPath) {
        summary = *m_lastPath + QStringLiteral(" (") + m_step.logDescription();
        const bool sameRefusal =
            m_step.kind == TypeSafeConsoleStep::Kind::refused && m_step.reason == m_lastRefusal;
        if (m_lastRefusal && !sameRefusal) {
            summary += QStringLiteral("; TypeSafe refused it earlier: ") + *m_lastRefusal;
        }
        summary += QLatin1Char(')');
    }
    const auto* error = std::get_if<TypeSafeLoginError>(&outcome);
    const QString word = error ? error->recordWord() : QStringLiteral("connected");
    const QString stamp =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(m_clock.now().secondsSince1970), Qt::UTC)
            .toString(Qt::ISODate);
    m_preferences.setString(kLastSignInKey,
                            stamp + QLatin1Char(' ') + word + QStringLiteral(" on ") + summary);
}

} // namespace quillmere::providers::typesafe
