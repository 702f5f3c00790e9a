#pragma once

#include "base/CancellationToken.h"
#include "providers/mistral/MistralPayloads.h"
#include "system/WebSignInPage.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::mistral {

enum class MistralLoginError {
    alreadyOpen,
    cancelled,
    timeout,
    pageCrashed,
    keychainSaveFailed,
    webSignInMissing, // no window could be made: the web sign-in module is not installed
};

// "Mistral sign-in was cancelled." and the others: what a card or field shows.
QString description(MistralLoginError error);

// Signs in to the Mistral console in a web window, watches the window's cookies until they
// hold a session the usage endpoint does not refuse, and keeps that session as one cookie
// header in the keyring ("mistral-session"); the header is never logged. One attempt at a
// time. Main thread; `clock` outlives the service.
class MistralLoginService final : public QObject {
    Q_OBJECT

public:
    static constexpr double kPollSeconds = 2.0;
    static constexpr double kTimeoutSeconds = 300.0;

    MistralLoginService(base::Clock& clock, system::WebSignInPage::Factory makePage,
                        MistralHosts hosts = {}, QObject* parent = nullptr);
    ~MistralLoginService() override;

    // The application's instance, on the system clock and the WebEngine window.
    static MistralLoginService& shared();

    // nullopt once the session is stored. Returns only after the window is gone; a second
    // call while a window is open gets alreadyOpen and leaves that window alone.
    QCoro::Task<std::optional<MistralLoginError>> signIn();
    bool isOpen() const { return m_pending; }
    // One session check of the open window's cookies, as the poll and page events run it.
    QCoro::Task<> checkSession();

    // The session header the cookies of the service domain make at `now` (expired ones left
    // out, console-host cookies winning over same-named wider ones); nullopt without a session.
    static std::optional<QString> sessionHeader(const QList<system::WebCookie>& cookies,
                                                const MistralHosts& hosts, base::Instant now);
    // Which of two readings to keep: the later one when it carries the same session cookie.
    static QString headerToStore(const QString& checked, const std::optional<QString>& later);
    static system::WebNavigationVerdict navigationVerdict(const system::WebNavigation& navigation,
                                                          const MistralHosts& hosts);
    static system::WebNewWindowVerdict newWindowVerdict(const system::WebNavigation& navigation,
                                                        const MistralHosts& hosts);

Q_SIGNALS:
    void attemptEnded();

private:
    QCoro::Task<> poll(base::CancellationToken cancel);
    QCoro::Task<> timeOut(base::CancellationToken cancel);
    void startCheck();
    void finish(std::optional<MistralLoginError> error, bool closeWindow);
    std::optional<QString> currentHeader() const;

    base::Clock& m_clock; // the application's clock
    const system::WebSignInPage::Factory m_makePage;
    const MistralHosts m_hosts;
    std::unique_ptr<system::WebSignInPage> m_page;
    base::CancellationToken m_attemptTasks; // the poll and the time-out of the open attempt
    bool m_pending = false;                 // an attempt waits for its outcome
    std::optional<MistralLoginError> m_outcome;
    bool m_checking = false;
    std::optional<QString> m_lastProbedHeader;
    QUuid m_attemptID;
};

} // namespace quillmere::providers::mistral
