/*
 * Posts usage to a relay: an update for the phone's live activity and a short wake request for the
 * silent-push token. pushUpdate starts the move of an old secret, finds the relay, tries the wake,
 * then the update. Each kind keeps its own last signature, last time and in-flight flag, set
 * before its detached coroutine starts; a failed send forgets the signature so that a later pass
 * tries again. Both send through postToRelay, which adds the secret. The coroutines watch the
 * pusher through a QPointer, as it may be deleted while they wait.
 */
#include "sync/phone/LiveActivityPusher.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "base/Utf8.h"
#include "core/CooldownCoordination.h"
#include "providers/common/ProviderRequest.h"
#include "system/CloudKeyValueStore.h"
#include "system/KeyringSecretStore.h"
#include "system/NetworkProxyManager.h"
#include "system/SecretStore.h"
#include "widgets/contract/WidgetPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace quillmere::sync {

namespace {

Q_LOGGING_CATEGORY(lcLivePusher, "quillmere.sync.LiveActivityPusher")

const QString kRelayHttpsScheme = QStringLiteral("https");

// The first bytes of a rejection's body for the log; empty when they are not valid UTF-8. They
// may end inside a character.
QString relayReplyExcerpt(const QByteArray& body)
{
    return base::strictUtf8(body.left(LiveActivityPusher::kLoggedReplyBytes),
                            base::Utf8End::MayBeCut)
        .value_or(QString());
}

// What went wrong with a request that got no HTTP answer to judge.
QString relayFailureText(const providers::ProviderReply& reply)
{
    switch (reply.failure) {
    case providers::ProviderReply::Failure::unsafeHeader:
        return QStringLiteral("the relay secret cannot be sent in a header");
    case providers::ProviderReply::Failure::tooLarge:
        return QStringLiteral("the reply was too large");
    case providers::ProviderReply::Failure::transport:
    case providers::ProviderReply::Failure::none:
        break;
    }
    return reply.transportError;
}

// A JSON string's text with its quotes, as Qt writes it.
QByteArray jsonString(const QString& text)
{
    // The text goes into an array of one, and the brackets are cut off the result: for the text
    // ab, the 6 bytes ["ab"] leave the 4 bytes "ab". Quotes and control characters inside are
    // escaped by Qt on the way.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The update's body, its members in the relay's order (a QJsonObject would sort them).
QByteArray updateBody(const QString& token, const widgets::LiveActivityContentPayload& content,
                      base::Instant now)
{
    // Whole seconds, the fraction dropped: 1000.9 becomes 1000.
    const qint64 timestamp = static_cast<qint64>(std::trunc(now.secondsSince1970));
    return QByteArrayLiteral("{\"pushToken\":") + jsonString(token) +
           QByteArrayLiteral(",\"event\":\"update\",\"contentState\":") +
           QJsonDocument(content.toJson()).toJson(QJsonDocument::Compact) +
           QByteArrayLiteral(",\"timestamp\":") + QByteArray::number(timestamp) +
           QByteArrayLiteral(",\"staleSeconds\":") +
           QByteArray::number(LiveActivityPusher::kStaleSeconds) + '}';
}

bool isRelaySuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The headline percent and reset come from the record itself. Its first window adds only a label
// and a length, its second becomes the secondary reading, and later ones are ignored. Without
// windows the snapshot stays as constructed.
widgets::LiveProviderSnapshot liveSnapshot(const widgets::WidgetToolSnapshot& record,
                                           base::Instant now)
{
    widgets::LiveProviderSnapshot snapshot(
        record.id(), record.toolID, record.displayName, record.usagePercent, record.resetAt,
        record.dangerLevel, record.brandHex, std::nullopt, std::nullopt, std::nullopt);
    if (!record.windows || record.windows->isEmpty()) {
        return snapshot;
    }
    const widgets::WidgetUsageWindow& first = record.windows->first();
    snapshot.windowLabel = first.label;
    snapshot.windowSeconds = first.durationSeconds;
    // For example, a second window at 80 percent whose reset was due at 12:00 is sent as 0 from
    // 12:00 on, as the comparison includes the moment itself. One without a reset time keeps its
    // percent.
    if (record.windows->size() >= 2) {
        const widgets::WidgetUsageWindow& second = record.windows->at(1);
        // A window whose reset has passed is empty now, though its record was not rebuilt yet.
        const bool hasReset = second.resetAt && *second.resetAt <= now;
        snapshot.secondary =
            widgets::LiveWindowSnapshot(second.label, hasReset ? 0.0 : second.usedPercent,
                                        second.resetAt, second.durationSeconds);
    }
    return snapshot;
}

} // namespace

LiveActivityPusher::LiveActivityPusher(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
    // Null entries are replaced by the program's own objects, so the rest of the class uses these
    // three pointers without a test.
    if (!m_environment.preferences) {
        m_environment.preferences = &base::Preferences::shared();
    }
    if (!m_environment.cloud) {
        m_environment.cloud = &system::CloudKeyValueStore::shared();
    }
    if (!m_environment.secrets) {
        // Created at the first need, shared by the pushers built without a store of their own, and
        // not deleted, so a coroutine still waiting for the keyring does not lose it.
        static system::KeyringSecretStore* const keyring =
            new system::KeyringSecretStore(base::Clock::system());
        m_environment.secrets = keyring;
    }
}

LiveActivityPusher::~LiveActivityPusher() = default;

LiveActivityPusher& LiveActivityPusher::shared()
{
    static LiveActivityPusher* const pusher = new LiveActivityPusher(Environment{});
    return *pusher;
}

std::optional<widgets::LiveActivityContentPayload>
LiveActivityPusher::makePayload(const widgets::WidgetPayload& payload, base::Instant now)
{
    const QSet<QString> enabled(payload.enabledToolIDs.begin(), payload.enabledToolIDs.end());
    QList<widgets::LiveProviderSnapshot> snapshots;
    for (const widgets::WidgetToolSnapshot& record : payload.tools) {
        // A percent that is no number could not be ordered against the others.
        if (!record.isConnected || record.hasQuotaHeadline == false ||
            !std::isfinite(record.usagePercent)) {
            continue;
        }
        // An empty enabled list means no filter, not that every tool is off.
        if (!enabled.isEmpty() && !enabled.contains(record.id())) {
            continue;
        }
        snapshots.append(liveSnapshot(record, now));
    }
    if (snapshots.isEmpty()) {
        return std::nullopt;
    }
    // Highest danger first, then highest percent: a higher level at 40 percent comes before a
    // lower one at 95. Equal pairs keep the payload's order because the sort is stable, so the
    // entry that leads the result is not left to chance.
    std::stable_sort(
        snapshots.begin(), snapshots.end(),
        [](const widgets::LiveProviderSnapshot& a, const widgets::LiveProviderSnapshot& b) {
            if (a.dangerLevel != b.dangerLevel) {
                return a.dangerLevel > b.dangerLevel;
            }
            return a.percent > b.percent;
        });
    return widgets::LiveActivityContentPayload{snapshots.first(), snapshots};
}

// The last path segment gives way to wake: /v1/push/ loses its closing slash, then push, and
// becomes /v1/wake. A path with one segment, or none, gives /wake. Scheme, host, port and query
// come along with the copy of relay.
QUrl LiveActivityPusher::wakeURL(const QUrl& relay)
{
    QString path = relay.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    path = (slash < 0 ? QString() : path.left(slash)) + QStringLiteral("/wake");
    QUrl wake = relay;
    wake.setPath(path);
    return wake;
}

std::optional<QUrl> LiveActivityPusher::relayURL() const
{
    // The preference goes before the environment variable even when it is empty: an empty text
    // turns the relay off without a look at the variable.
    std::optional<QString> text = m_environment.preferences->string(kRelayURLKey);
    if (!text && qEnvironmentVariableIsSet(kRelayURLVariable)) {
        text = qEnvironmentVariable(kRelayURLVariable);
    }
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    // https is accepted for any host; another scheme needs both allowLoopbackHttp and a URL that
    // passes isSecureOrLoopbackURL. On nullopt pushUpdate ends before it looks for a token, so
    // neither request is sent.
    if (url.scheme().compare(kRelayHttpsScheme, Qt::CaseInsensitive) == 0) {
        return url;
    }
    if (m_environment.allowLoopbackHttp && system::isSecureOrLoopbackURL(url)) {
        return url;
    }
    return std::nullopt;
}

void LiveActivityPusher::pushUpdate(const widgets::WidgetPayload& payload, base::Instant now)
{
    moveLegacySecretOnce();
    const std::optional<QUrl> relay = relayURL();
    if (!relay) {
        return;
    }
    // Runs before the live token is looked up, since the silent token is a separate one: a phone
    // without a live activity can still be woken.
    pushWakeIfNeeded(payload, *relay, now);

    const std::optional<QString> token = livePushToken(*m_environment.cloud);
    if (!token) {
        // Forgotten, so that the first pass that sees a token again sends at once.
        m_lastSignature.reset();
        m_lastToken.reset();
        return;
    }
    const std::optional<widgets::LiveActivityContentPayload> content = makePayload(payload, now);
    if (!content) {
        return;
    }
    const QString signature = content->glanceableSignature();
    const bool tokenChanged = m_lastToken != token;
    const bool contentChanged = m_lastSignature != signature;
    // The first send has no earlier time to compare and skips both waits. Later, unchanged content
    // waits for kUnchangedSpacing, changed content for kUpdateSpacing, and a new token for
    // neither.
    if (m_lastSentAt) {
        const double elapsed = now - *m_lastSentAt;
        if (!tokenChanged && !contentChanged && elapsed < kUnchangedSpacing) {
            return;
        }
        // A new token means a new live activity on the phone: it need not wait.
        if (elapsed < kUpdateSpacing && !tokenChanged) {
            return;
        }
    }
    // Tested before the fields below are set, so a skipped pass leaves them as they were and its
    // change still counts as one next time.
    if (m_inFlight) {
        return; // a later pass picks the change up; nothing is queued
    }
    m_inFlight = true;
    m_lastSignature = signature;
    m_lastSentAt = now;
    m_lastToken = token;
    // The values are copied into the detached coroutine because pushUpdate may return, and its
    // references end, while the relay is still answering. self is tested again after the wait,
    // before any member is touched.
    QPointer<LiveActivityPusher> self(this);
    base::startDetached(
        [self, token = *token, content = *content, relay = *relay, now]() -> QCoro::Task<> {
            if (!self) {
                co_return;
            }
            co_await self->sendUpdate(token, content, relay, now);
            if (!self) {
                co_return;
            }
            self->m_inFlight = false;
            Q_EMIT self->updateFinished();
        });
}

void LiveActivityPusher::pushWakeIfNeeded(const widgets::WidgetPayload& payload, const QUrl& relay,
                                          base::Instant now)
{
    const std::optional<QString> token = silentPushToken(*m_environment.cloud);
    if (!token) {
        return;
    }
    const std::optional<widgets::LiveActivityContentPayload> content = makePayload(payload, now);
    if (!content) {
        return;
    }
    const QString signature = content->glanceableSignature();
    // Unlike an update, a wake with unchanged content is not repeated after a while: only a failed
    // wake clears the signature. Even then kWakeSpacing holds, as m_lastWakeAt is kept.
    if (m_lastWakeSignature == signature) {
        return;
    }
    if (m_lastWakeAt && now - *m_lastWakeAt < kWakeSpacing) {
        return;
    }
    if (m_wakeInFlight) {
        return;
    }
    m_wakeInFlight = true;
    m_lastWakeSignature = signature;
    m_lastWakeAt = now;
    QPointer<LiveActivityPusher> self(this);
    base::startDetached([self, token = *token, relay]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        co_await self->sendWake(token, relay);
        if (!self) {
            co_return;
        }
        self->m_wakeInFlight = false;
        Q_EMIT self->wakeFinished();
    });
}

// Takes its arguments by value, as references could dangle once the coroutine suspends. If the
// pusher goes away while the secret is read, a blank reply comes back; both callers test their own
// pointer before looking at it.
QCoro::Task<providers::ProviderReply> LiveActivityPusher::postToRelay(QUrl url, QByteArray body)
{
    QPointer<LiveActivityPusher> self(this);
    const std::optional<QByteArray> secret = co_await relaySecret();
    if (!self) {
        co_return providers::ProviderReply{};
    }
    providers::ProviderRequest request;
    request.url = url;
    request.verb = QByteArrayLiteral("POST");
    request.body = body;
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    // Without a secret the header is left out and the request is still sent.
    if (secret) {
        request.headers.append({QByteArrayLiteral("x-relay-secret"), *secret});
    }
    // The secret travels only to the relay's own host and port: no cookies, guarded redirects.
    request.credentialSession = true;
    request.timeoutMs = kTimeoutMs;
    co_return co_await providers::sendProviderRequest(request);
}

QCoro::Task<> LiveActivityPusher::sendUpdate(QString token,
                                             widgets::LiveActivityContentPayload content,
                                             QUrl relay, base::Instant now)
{
    QPointer<LiveActivityPusher> self(this);
    const QByteArray bytes = updateBody(token, content, now);
    const providers::ProviderReply reply = co_await postToRelay(relay, bytes);
    if (!self) {
        co_return;
    }
    if (reply.failure != providers::ProviderReply::Failure::none) {
        qCWarning(lcLivePusher, "push failed: %s", qUtf8Printable(relayFailureText(reply)));
        // The next pass then sees changed content, while m_lastSentAt stays and still holds the
        // retry back for kUpdateSpacing.
        m_lastSignature.reset();
        co_return;
    }
    if (isRelaySuccess(reply.status)) {
        qCInfo(lcLivePusher, "pushed live activity update (%ld providers)",
               static_cast<long>(content.all.size()));
        co_return;
    }
    // The relay's reply may echo the push token or the secret: only its fingerprint is logged.
    qCWarning(lcLivePusher, "relay rejected push: %ld %s", static_cast<long>(reply.status),
              qUtf8Printable(base::fingerprint(relayReplyExcerpt(reply.body))));
    m_lastSignature.reset();
}

QCoro::Task<> LiveActivityPusher::sendWake(QString token, QUrl relay)
{
    QPointer<LiveActivityPusher> self(this);
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("pushToken"), token}})
                                 .toJson(QJsonDocument::Compact);
    const QUrl wake = wakeURL(relay);
    const providers::ProviderReply reply = co_await postToRelay(wake, bytes);
    if (!self) {
        co_return;
    }
    if (reply.failure != providers::ProviderReply::Failure::none) {
        qCWarning(lcLivePusher, "wake push failed: %s", qUtf8Printable(relayFailureText(reply)));
        m_lastWakeSignature.reset();
        co_return;
    }
    if (!isRelaySuccess(reply.status)) {
        qCWarning(lcLivePusher, "wake push rejected: %ld", static_cast<long>(reply.status));
        m_lastWakeSignature.reset();
    }
}

// Asks the old preference, then the keyring, then the environment variable, and the first to hold
// a secret wins. A preference that is present but empty ends the search. A failed keyring read is
// logged and falls through to the variable.
QCoro::Task<std::optional<QByteArray>> LiveActivityPusher::relaySecret()
{
    QPointer<LiveActivityPusher> self(this);
    // Until the keyring holds it, the preference's value is the secret; an empty one means none.
    if (const std::optional<QString> legacy = m_environment.preferences->string(kLegacySecretKey)) {
        co_return legacy->isEmpty() ? std::nullopt : std::optional(legacy->toUtf8());
    }
    const system::SecretRead read =
        co_await m_environment.secrets->readSecret(kSecretService, kSecretAccount);
    if (!self) {
        co_return std::nullopt;
    }
    if (!read.status.isOk()) {
        qCWarning(lcLivePusher, "could not read the relay secret: %s",
                  qUtf8Printable(read.status.message()));
    }
    if (read.secret && !read.secret->isEmpty()) {
        co_return read.secret;
    }
    const QByteArray variable = qgetenv(kRelaySecretVariable);
    if (!variable.isEmpty()) {
        co_return variable;
    }
    co_return std::nullopt;
}

void LiveActivityPusher::moveLegacySecretOnce()
{
    // The flag is set only once an old value was found, so a preference that turns up later is
    // still moved. After that this pusher does not try again, even if the write fails; relaySecret
    // then goes on reading the preference.
    if (m_triedLegacyMove) {
        return;
    }
    const std::optional<QString> legacy = m_environment.preferences->string(kLegacySecretKey);
    if (!legacy) {
        return;
    }
    m_triedLegacyMove = true;
    QPointer<LiveActivityPusher> self(this);
    base::startDetached([self, secret = *legacy]() -> QCoro::Task<> {
        if (self) {
            co_await self->moveLegacySecret(secret);
        }
    });
}

QCoro::Task<> LiveActivityPusher::moveLegacySecret(QString secret)
{
    QPointer<LiveActivityPusher> self(this);
    // An empty value has nothing to store, so the write is skipped and the preference is just
    // removed.
    if (!secret.isEmpty()) {
        QByteArray bytes = secret.toUtf8();
        const system::TaskStatus written = co_await m_environment.secrets->writeSecret(
            kSecretService, kSecretAccount, std::move(bytes));
        if (!self) {
            co_return;
        }
        // Removed only once the keyring holds it, so a failed move loses nothing.
        if (!written.status.isOk()) {
            qCWarning(lcLivePusher, "could not move the relay secret into the keyring: %s",
                      qUtf8Printable(written.status.message()));
            co_return;
        }
    }
    // The preference may have changed while the keyring was answering: only the value that was
    // moved is removed, and a newer one stays.
    if (m_environment.preferences->string(kLegacySecretKey) == secret) {
        m_environment.preferences->remove(kLegacySecretKey);
    }
}

} // namespace quillmere::sync
