#include "providers/cursor/CursorSignInService.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/NextSignal.h"
#include "providers/cursor/CursorOwnSession.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <utility>

namespace quillmere::providers::cursor {

CursorSignInService::CursorSignInService(base::Clock& clock, CursorSignInHosts hosts,
                                         QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_hosts(std::move(hosts))
{
    openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
}

CursorSignInService::~CursorSignInService()
{
    if (m_pending) {
        m_pending->cancel.cancel();
    }
}

CursorSignInService& CursorSignInService::shared()
{
    static CursorSignInService* const service = new CursorSignInService(base::Clock::system());
    return *service;
}

QCoro::Task<CursorSignInService::Outcome> CursorSignInService::signIn(bool copyLink)
{
    if (m_pending) {
        co_return CursorSignInError::alreadyOpen;
    }
    const CursorSignIn::Request request(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), CursorSignIn::makeVerifier(),
        m_hosts);
    if (copyLink) {
        if (copyText) {
            copyText(request.loginURL.toString(QUrl::FullyEncoded));
        }
    } else if (!openURL || !openURL(request.loginURL)) {
        co_return CursorSignInError::browserUnavailable;
    }
    const auto pending = std::make_shared<Pending>();
    m_pending = pending;
    Q_EMIT signingInChanged();
    const QPointer<CursorSignInService> self(this);
    base::startDetached([self, pending, request, clock = &m_clock]() -> QCoro::Task<> {
        Outcome outcome = co_await CursorSignIn::poll(request, *clock, pending->cancel);
        pending->outcome = std::move(outcome);
        if (self) {
            Q_EMIT self->pollEnded();
        }
    });
    // pollEnded may belong to an older sign-in's poll: each waits for its own outcome.
    while (!pending->outcome) {
        co_await base::nextSignal(this, &CursorSignInService::pollEnded);
        if (!self) {
            co_return CursorSignInError::cancelled;
        }
    }
    if (m_pending == pending) {
        m_pending.reset();
        Q_EMIT signingInChanged();
    }
    co_return *pending->outcome;
}

QCoro::Task<std::optional<CursorSignInError>> CursorSignInService::signInOwnSession()
{
    const std::shared_ptr<CursorOwnSession> session =
        ownSession ? ownSession : CursorOwnSession::shared();
    const Outcome outcome = co_await signIn(false);
    if (const auto* error = std::get_if<CursorSignInError>(&outcome)) {
        co_return *error;
    }
    const CursorSignIn::Tokens tokens = std::get<CursorSignIn::Tokens>(outcome);
    if (!co_await session->save(tokens)) {
        co_return CursorSignInError::keychainSaveFailed;
    }
    qCInfo(lcCursorSignIn, "Cursor sign-in completed");
    co_return std::nullopt;
}

void CursorSignInService::cancel()
{
    if (m_pending) {
        m_pending->cancel.cancel();
    }
}

} // namespace quillmere::providers::cursor
