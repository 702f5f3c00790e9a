// The banked-reset operations and the global-reset hand-over of CodexWebUsageService.
#include "base/Clock.h"
#include "providers/codex/CodexGlobalResetFeed.h"
#include "providers/codex/CodexJsonValues.h"
#include "providers/codex/CodexUsageDecoders.h"
#include "providers/codex/CodexWebUsageService.h"
#include "providers/common/ProviderRequest.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {
namespace {

// Serves both as the point where paging stops and as the length of the final list.
constexpr qsizetype kMaxHistoryEvents = 128;
// Counted beyond the first page, so one history read sends at most four requests.
constexpr int kMaxFurtherPages = 3;
constexpr int kMaxWindowsReset = 16;
constexpr int kScopeDigestBytes = 12;
// These are names of claims inside a token. Nothing is requested from them.
const QString kBankedAuthClaim = QStringLiteral("https://api.openai.com/auth");
const QString kBankedProfileClaim = QStringLiteral("https://api.openai.com/profile");

// Passing the credentials along with an error lets the caller keep renewed ones although the
// operation failed.
template <typename T>
CodexWebResult<T> bankedFailure(CodexWebServiceError error,
                                std::optional<CodexWebCredentials> credentials = std::nullopt)
{
    CodexWebResult<T> result;
    result.error = std::move(error);
    result.credentials = std::move(credentials);
    return result;
}

std::optional<QString> bankedText(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Duplicates are dropped before the cut so that they take up no places: 130 events with 5 repeated
// ids leave 125, and nothing is cut. The first occurrence of an id wins, in the order received.
// Sorting comes between the two steps, so the cut removes the oldest events.
QList<CodexBankedResetHistoryEvent>
newestUniqueEvents(const QList<CodexBankedResetHistoryEvent>& all)
{
    QList<CodexBankedResetHistoryEvent> kept;
    QSet<QString> seen;
    for (const CodexBankedResetHistoryEvent& event : all) {
        if (!seen.contains(event.id)) {
            seen.insert(event.id);
            kept.append(event);
        }
    }
    std::stable_sort(
        kept.begin(), kept.end(),
        [](const CodexBankedResetHistoryEvent& a, const CodexBankedResetHistoryEvent& b) {
            return a.occurredAt > b.occurredAt;
        });
    if (kept.size() > kMaxHistoryEvents) {
        kept.resize(kMaxHistoryEvents);
    }
    return kept;
}

} // namespace

// Renews the credentials if needed, then sends with the result. If renewal fails, the request is
// not sent and the renewal error is returned.
QCoro::Task<CodexWebResult<QJsonObject>>
CodexWebUsageService::sendRenewed(QString url, QByteArray method, CodexWebCredentials credentials,
                                  std::optional<QByteArray> body)
{
    const CodexWebResult<CodexWebCredentials> renewed =
        co_await refreshedCredentialsIfNeeded(credentials);
    if (!renewed.isOk()) {
        CodexWebResult<QJsonObject> failed;
        failed.error = renewed.error;
        failed.credentials = renewed.credentials;
        co_return failed;
    }
    const CodexWebCredentials current = *renewed.value;
    CodexWebResult<QJsonObject> reply = co_await send(url, method, current, body);
    // Set on failed replies as well as good ones. Callers rely on this when they dereference the
    // credentials of a successful reply.
    reply.credentials = current;
    co_return reply;
}

QCoro::Task<CodexWebResult<CodexBankedResetInventory>>
CodexWebUsageService::fetchBankedResetInventory(CodexWebCredentials credentials)
{
    // Named: a temporary passed straight into a coroutine is destroyed twice by g++ 12.
    const QString url = resetCreditsEndpoint();
    const QByteArray method = QByteArrayLiteral("GET");
    const CodexWebResult<QJsonObject> reply =
        co_await sendRenewed(url, method, credentials, std::nullopt);
    if (!reply.isOk()) {
        co_return bankedFailure<CodexBankedResetInventory>(*reply.error, reply.credentials);
    }
    CodexWebResult<CodexBankedResetInventory> result;
    result.value = decodeWebBankedInventory(*reply.value);
    result.credentials = reply.credentials;
    co_return result;
}

QCoro::Task<CodexWebResult<CodexBankedResetData>>
CodexWebUsageService::fetchBankedResetData(CodexWebCredentials credentials)
{
    const CodexWebResult<CodexBankedResetInventory> inventory =
        co_await fetchBankedResetInventory(credentials);
    if (!inventory.isOk()) {
        co_return bankedFailure<CodexBankedResetData>(*inventory.error, inventory.credentials);
    }
    // The inventory request may have renewed the credentials, so the history must use these and
    // not the ones passed in.
    const CodexWebCredentials current = *inventory.credentials;
    // A history that cannot be read leaves the inventory standing.
    const CodexWebResult<QList<CodexBankedResetHistoryEvent>> history =
        co_await fetchBankedResetHistory(current);
    CodexWebResult<CodexBankedResetData> result;
    // After a failed history read its value is absent, which differs from an empty list of events.
    result.value = CodexBankedResetData{*inventory.value, history.value};
    result.credentials = current;
    co_return result;
}

// Uses send directly and so does not renew the credentials; fetchBankedResetData calls it with
// those the inventory request returned. A failure on any page fails the whole read, and events
// from earlier pages are discarded.
QCoro::Task<CodexWebResult<QList<CodexBankedResetHistoryEvent>>>
CodexWebUsageService::fetchBankedResetHistory(CodexWebCredentials credentials)
{
    using HistoryResult = CodexWebResult<QList<CodexBankedResetHistoryEvent>>;
    const QString path = QStringLiteral("/backend-api/wham/rate-limit-reset-credits/history");
    std::optional<QUrl> address = providerUrl(m_settings.backendBase, path);
    QList<CodexBankedResetHistoryEvent> events;
    std::optional<QString> previousCursor;
    int furtherPages = 0;
    while (true) {
        if (!address) {
            co_return bankedFailure<QList<CodexBankedResetHistoryEvent>>(
                CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed));
        }
        const QString url = address->toString(QUrl::FullyEncoded);
        const QByteArray method = QByteArrayLiteral("GET");
        const CodexWebResult<QJsonObject> reply =
            co_await send(url, method, credentials, std::nullopt);
        if (!reply.isOk()) {
            co_return bankedFailure<QList<CodexBankedResetHistoryEvent>>(*reply.error);
        }
        events.append(
            decodeWebHistory(codexObjectListUnder(*reply.value, QLatin1StringView("events"))));
        // Counts events before duplicates are removed. With 50 a page the totals run 50, 100, 150,
        // so paging stops after the third page and newestUniqueEvents cuts the rest.
        if (events.size() >= kMaxHistoryEvents) {
            break;
        }
        // A missing, non-string or empty cursor marks the last page. Only the cursor just before
        // is compared, so a longer cycle such as a, b, a is ended by the page limit instead.
        const std::optional<QString> cursor =
            bankedText(reply.value->value(QLatin1StringView("next_cursor")));
        // A cursor that repeats would page forever.
        if (!cursor || cursor->isEmpty() || cursor == previousCursor ||
            furtherPages == kMaxFurtherPages) {
            break;
        }
        ++furtherPages;
        previousCursor = cursor;
        address = providerUrl(m_settings.backendBase, path, {{QStringLiteral("cursor"), *cursor}});
    }
    HistoryResult result;
    result.value = newestUniqueEvents(events);
    result.credentials = credentials;
    co_return result;
}

QCoro::Task<CodexWebResult<CodexBankedResetConsume>>
CodexWebUsageService::consumeBankedReset(CodexWebCredentials credentials, QString creditId,
                                         QString requestId)
{
    // Both ids come from the caller, and an empty one is refused before anything is sent.
    if (creditId.isEmpty() || requestId.isEmpty()) {
        co_return bankedFailure<CodexBankedResetConsume>(
            CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed));
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("credit_id"), creditId},
                                  {QStringLiteral("redeem_request_id"), requestId}})
            .toJson(QJsonDocument::Compact);
    const QString url = consumeResetCreditEndpoint();
    const QByteArray method = QByteArrayLiteral("POST");
    const std::optional<QByteArray> sent = body;
    const CodexWebResult<QJsonObject> reply = co_await sendRenewed(url, method, credentials, sent);
    if (!reply.isOk()) {
        co_return bankedFailure<CodexBankedResetConsume>(*reply.error, reply.credentials);
    }
    const CodexWebCredentials current = *reply.credentials;
    const std::optional<QString> code = bankedText(reply.value->value(QLatin1StringView("code")));
    const std::optional<CodexBankedResetConsumeOutcome> outcome =
        code ? codexBankedResetConsumeOutcomeFromRaw(*code) : std::nullopt;
    // The server has already answered the POST here, so this failure does not show that the credit
    // is unspent. The credentials go back with it because they may have been renewed.
    if (!outcome) {
        co_return bankedFailure<CodexBankedResetConsume>(
            CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed), current);
    }
    const std::optional<double> count =
        jsonNumber(reply.value->value(QLatin1StringView("windows_reset")));
    CodexWebResult<CodexBankedResetConsume> result;
    // The range is applied before the cast, since converting a double too large for int is
    // undefined. So 2.9 gives 2, -1 gives 0 and 40 gives 16; a missing count gives 0 and does not
    // fail the operation.
    result.value = CodexBankedResetConsume{
        *outcome,
        count ? static_cast<int>(std::clamp(std::trunc(*count), 0.0, double(kMaxWindowsReset)))
              : 0};
    result.credentials = current;
    co_return result;
}

// Derives a stable key for an account from the first usable identity: account id, user id, email
// in the tokens, then the email held with the credentials. The result is a digest, so the identity
// itself does not appear in cache files or notification identifiers.
std::optional<QString>
CodexWebUsageService::bankedResetCacheScope(const CodexWebCredentials& credentials)
{
    std::optional<QString> accountId;
    std::optional<QString> userId;
    std::optional<QString> email;
    QStringList tokens{credentials.accessToken};
    if (credentials.idToken) {
        tokens.append(*credentials.idToken);
    }
    // The access token is read first, and the id token fills only the fields still unset. A token
    // that cannot be decoded is skipped, so the stored email can still give a scope.
    for (const QString& token : tokens) {
        const std::optional<QJsonObject> claims = jwtClaims(token);
        if (!claims) {
            continue;
        }
        const QJsonObject auth = claims->value(kBankedAuthClaim).toObject();
        if (!accountId) {
            accountId = bankedText(auth.value(QLatin1StringView("chatgpt_account_id")));
        }
        if (!userId) {
            userId = bankedText(auth.value(QLatin1StringView("chatgpt_user_id")));
        }
        if (!email) {
            // The email in the profile claim takes precedence over one at the top level of the
            // same token.
            email = bankedText(
                claims->value(kBankedProfileClaim).toObject().value(QLatin1StringView("email")));
            if (!email) {
                email = bankedText(claims->value(QLatin1StringView("email")));
            }
        }
    }
    for (const std::optional<QString>& candidate : {accountId, userId, email, credentials.email}) {
        if (!candidate) {
            continue;
        }
        // Trimming and lowercasing give " Ab1 " and "ab1" the same scope. A candidate that is
        // blank after trimming passes the turn to the next.
        const QString key = candidate->trimmed().toLower();
        if (!key.isEmpty()) {
            const QByteArray digest =
                QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
            // 12 bytes give 24 hex digits. A change to the length or to the key's form would give
            // accounts new scopes, and their stored snapshots and notices would no longer be
            // found.
            return QString::fromLatin1(digest.left(kScopeDigestBytes).toHex());
        }
    }
    return std::nullopt;
}

// Differs from noteQuotaReset only in the reason handed to the feed they share: here that someone
// opened the announcements, with force passed on, and there that a quota reset was detected.
QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>
CodexWebUsageService::globalResetAnnouncements(bool force)
{
    const QString endpoint = globalResetHistoryEndpoint();
    const CodexGlobalResetFeed::Reason reason = CodexGlobalResetFeed::Reason::opened(force);
    co_return co_await m_globalResetFeed->announcements(endpoint, reason, m_clock.now());
}

QCoro::Task<CodexWebResult<QList<CodexGlobalResetAnnouncement>>>
CodexWebUsageService::noteQuotaReset(CodexQuotaResetSignal signal)
{
    const CodexGlobalResetFeed::Reason reason = CodexGlobalResetFeed::Reason::detected(signal);
    const QString endpoint = globalResetHistoryEndpoint();
    co_return co_await m_globalResetFeed->announcements(endpoint, reason, m_clock.now());
}

} // namespace quillmere::providers::codex
