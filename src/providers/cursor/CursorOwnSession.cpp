#include "providers/cursor/CursorOwnSession.h"

#include "base/Json.h"
#include "providers/keys/APIKeyStore.h"

#include <QJsonDocument>

#include <utility>

namespace quillmere::providers::cursor {

using Renewal = CursorSignIn::Renewal;

CursorOwnSession::CursorOwnSession(QString account, CursorSignInHosts hosts)
    : m_account(std::move(account))
    , m_hosts(std::move(hosts))
{
}

std::shared_ptr<CursorOwnSession> CursorOwnSession::shared()
{
    static const std::shared_ptr<CursorOwnSession> session =
        std::make_shared<CursorOwnSession>(keys::APIKeyStore::cursorSession().account);
    return session;
}

QCoro::Task<std::optional<CursorSignIn::Tokens>> CursorOwnSession::tokens() const
{
    const std::optional<QString> saved = co_await keys::APIKeyStore::savedKey(m_account);
    if (!saved) {
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(saved->toUtf8());
    std::optional<CursorSignIn::Tokens> pair =
        json ? CursorSignIn::Tokens::fromJson(*json) : std::nullopt;
    if (!pair || pair->accessToken.isEmpty()) {
        co_return std::nullopt;
    }
    co_return pair;
}

QCoro::Task<bool> CursorOwnSession::save(CursorSignIn::Tokens tokens)
{
    const std::shared_ptr<CursorOwnSession> self = shared_from_this();
    const QString text =
        QString::fromUtf8(QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
    setLastFailedRefresh(std::nullopt);
    setLastRenewal(std::nullopt);
    co_return co_await keys::APIKeyStore::save(text, self->m_account);
}

QCoro::Task<> CursorOwnSession::clear()
{
    const std::shared_ptr<CursorOwnSession> self = shared_from_this();
    co_await keys::APIKeyStore::remove(self->m_account);
    self->setLastFailedRefresh(std::nullopt);
    self->setLastRenewal(std::nullopt);
}

QCoro::Task<std::optional<QString>> CursorOwnSession::currentToken(base::Instant now)
{
    const std::shared_ptr<CursorOwnSession> self = shared_from_this();
    const std::optional<CursorSignIn::Tokens> pair = co_await self->tokens();
    if (!pair) {
        co_return std::nullopt;
    }
    const std::optional<double> left = CursorSignIn::secondsUntilExpiry(pair->accessToken, now);
    if (!left || *left >= kRenewWithinSeconds) {
        co_return pair->accessToken;
    }
    const std::optional<base::Instant> renewed = self->lastRenewal();
    if (*left > kLastMomentSeconds && renewed && now - *renewed < kRenewalSpacingSeconds) {
        co_return pair->accessToken;
    }
    const Renewal renewal = co_await self->renew(pair->accessToken, pair->refreshToken, now);
    switch (renewal.kind) {
    case Renewal::Kind::renewed:
        co_return renewal.accessToken;
    case Renewal::Kind::ended:
        co_return std::nullopt;
    case Renewal::Kind::failed:
        break;
    }
    // Another renewal or a new sign-in may have stored a newer pair meanwhile.
    const std::optional<CursorSignIn::Tokens> stored = co_await self->tokens();
    if (stored && *stored != *pair) {
        co_return stored->accessToken;
    }
    if (*left > kLastMomentSeconds) {
        co_return pair->accessToken;
    }
    co_return std::nullopt;
}

QCoro::Task<Renewal> CursorOwnSession::renew(QString accessToken, QString refreshToken,
                                             base::Instant now)
{
    const std::shared_ptr<CursorOwnSession> self = shared_from_this();
    const std::optional<base::Instant> failed = self->lastFailedRefresh();
    if (failed && now - *failed < kRenewalSpacingSeconds) {
        co_return Renewal{};
    }
    const Renewal answer = co_await CursorSignIn::requestRenewal(refreshToken, self->m_hosts);
    const std::optional<CursorSignIn::Tokens> stored = co_await self->tokens();
    const CursorSignIn::Tokens asked{accessToken, refreshToken};
    if (!stored || *stored != asked) {
        // The pair was replaced while the request ran: a late answer must not undo that.
        co_return Renewal{};
    }
    switch (answer.kind) {
    case Renewal::Kind::ended:
        qCInfo(lcCursorSignIn, "Cursor ended Quillmere's session; sign in again");
        co_await self->clear();
        co_return answer;
    case Renewal::Kind::failed:
        self->setLastFailedRefresh(now);
        co_return answer;
    case Renewal::Kind::renewed:
        break;
    }
    // The reply carries no refresh token: the new access token stands for both.
    const CursorSignIn::Tokens next{answer.accessToken, answer.accessToken};
    co_await self->save(next);
    self->setLastRenewal(now);
    qCInfo(lcCursorSignIn, "Cursor session refreshed");
    co_return answer;
}

std::optional<base::Instant> CursorOwnSession::lastFailedRefresh() const
{
    const std::lock_guard lock(m_failedMutex);
    return m_lastFailedRefresh;
}

std::optional<base::Instant> CursorOwnSession::lastRenewal() const
{
    const std::lock_guard lock(m_renewalMutex);
    return m_lastRenewal;
}

void CursorOwnSession::setLastFailedRefresh(std::optional<base::Instant> instant)
{
    const std::lock_guard lock(m_failedMutex);
    m_lastFailedRefresh = instant;
}

void CursorOwnSession::setLastRenewal(std::optional<base::Instant> instant)
{
    const std::lock_guard lock(m_renewalMutex);
    m_lastRenewal = instant;
}

} // namespace quillmere::providers::cursor
