#pragma once

#include "base/CancellationToken.h"
#include "providers/typesafe/TypeSafeConsoleStep.h"
#include "providers/typesafe/TypeSafeHosts.h"
#include "providers/typesafe/TypeSafePageRules.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"
#include "system/WebSignInPage.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>
#include <variant>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::typesafe {

class TypeSafeHintBar;

// Signs in to the TypeSafe console in a web window with a hint bar, asks the console page
// itself whether a session exists ("/api/me"), and keeps the console's cookies as the account's
// session in the keyring (TypeSafeSessionAccount). Callers arriving while a window is open wait
// for the same outcome. Logs name pages by path only. Main thread; `clock` and `preferences`
// outlive the service.
class TypeSafeLoginService final : public QObject {
    Q_OBJECT

public:
    using Outcome = std::variant<TypeSafeSessionAccount, TypeSafeLoginError>;

    static constexpr double kTimeoutSeconds = 300.0;
    static constexpr double kAnswerPollSeconds = 0.25;
    static constexpr double kAnswerLimitSeconds = 15.0;
    static const QString kLastSignInKey;

    TypeSafeLoginService(base::Clock& clock, base::Preferences& preferences,
                         system::WebSignInPage::Factory makePage, TypeSafeHosts hosts = {},
                         QObject* parent = nullptr);
    ~TypeSafeLoginService() override;

    static TypeSafeLoginService& shared();

    QCoro::Task<Outcome> signIn();
    bool isRunning() const { return m_waiters > 0; }
    // "TypeSafe sign-in, last attempt: <record>", or nullopt before the first attempt.
    std::optional<QString> lastSignInDescription() const;
    // Runs the page check of the open window now, as its page events do.
    void checkPage();

Q_SIGNALS:
    void attemptEnded();

private:
    void askForAnswer(quint64 attempt, const QUrl& page, double waited);
    QCoro::Task<> pollLater(quint64 attempt, QUrl page, double waited);
    QCoro::Task<> timeOut(base::CancellationToken cancel, quint64 attempt);
    void updateStep(const QUrl& url);
    void handleAnswer(const QUrl& page, const QVariant& answer);
    QCoro::Task<> save(QUrl page, TypeSafePageRules::Identity identity, QString cookies);
    void finish(const Outcome& outcome, bool closeWindow);
    void recordLastSignIn(const Outcome& outcome);
    void fail(const QUrl& page, const TypeSafeLoginError& error);

    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const system::WebSignInPage::Factory m_makePage;
    const TypeSafeHosts m_hosts;
    std::unique_ptr<system::WebSignInPage> m_page;
    QPointer<TypeSafeHintBar> m_hintBar; // owned by the window
    base::CancellationToken m_attemptTasks;
    quint64 m_attempt = 0;              // the running attempt's number, or the last one's
    int m_waiters = 0;                  // callers waiting for the running attempt; 0: none runs
    QHash<quint64, Outcome> m_outcomes; // ended attempts whose callers have not all resumed
    QHash<quint64, int> m_unresumed;
    bool m_completing = false;
    std::optional<QUrl> m_notSignedInURL;
    std::optional<QString> m_lastPath;
    TypeSafeConsoleStep m_step;
    std::optional<QString> m_lastRefusal;
};

} // namespace quillmere::providers::typesafe
