/*
 * Turns stored preferences and a keyring token into the live community state, and into the
 * requests that change it. The constructor loads four values and then listens to the preferences
 * for two of them, the sync time and the ranking. The setters emit their signal only when a value
 * really changes. Both network actions take the same path: baseUrl() vets the address,
 * memberToken() reads the secret, and post() sends it and returns a JSON object or nothing. As
 * coroutines they may outlive the service, so they recheck that it still exists after each wait
 * before they touch a member.
 */
#include "activity/CommunityService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "providers/common/ProviderRequest.h"
#include "system/KeyringSecretStore.h"
#include "system/LinuxDesktopServices.h"
#include "system/NetworkProxyManager.h"
#include "system/SecretStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace quillmere::activity {
namespace {

// The writers and readers below share these names, so a snapshot written by toJson() reads back
// through fromJson(). Renaming a required one makes the snapshots already in the preferences
// undecodable.
constexpr QLatin1StringView kPeriod{"period"};
constexpr QLatin1StringView kPeriodLabel{"periodLabel"};
constexpr QLatin1StringView kRank{"rank"};
constexpr QLatin1StringView kPopulation{"population"};
constexpr QLatin1StringView kRankLabel{"rankLabel"};
constexpr QLatin1StringView kPercentile{"percentile"};
constexpr QLatin1StringView kMovement{"movement"};
constexpr QLatin1StringView kCohortLabel{"cohortLabel"};
constexpr QLatin1StringView kGlobal{"global"};
constexpr QLatin1StringView kProviders{"providers"};
constexpr QLatin1StringView kCountry{"country"};
constexpr QLatin1StringView kAchievements{"achievements"};
constexpr QLatin1StringView kFetchedAt{"fetchedAt"};

// All or nothing: one element that is not an object, or not a valid entry, rejects the whole list
// instead of leaving a gap in the ranking. An empty array is valid and gives an empty list, which
// callers must keep apart from nullopt.
std::optional<QList<CommunityService::RankingEntry>> entriesFrom(const QJsonArray& array)
{
    QList<CommunityService::RankingEntry> entries;
    for (const QJsonValue& value : array) {
        const std::optional<CommunityService::RankingEntry> entry =
            value.isObject() ? CommunityService::RankingEntry::fromJson(value.toObject())
                             : std::nullopt;
        if (!entry) {
            return std::nullopt;
        }
        entries.append(*entry);
    }
    return entries;
}

QJsonArray entriesJson(const QList<CommunityService::RankingEntry>& entries)
{
    QJsonArray array;
    for (const CommunityService::RankingEntry& entry : entries) {
        array.append(entry.toJson());
    }
    return array;
}

} // namespace

// These spellings are what setState() stores, so changing one makes a saved state unknown at the
// next start. PublicProfile leaves the switch by its break, so the function returns a string on
// every path.
QString toRaw(CommunityState state)
{
    switch (state) {
    case CommunityState::PrivateOnly:
        return QStringLiteral("private");
    case CommunityState::Community:
        return QStringLiteral("community");
    case CommunityState::PublicProfile:
        break;
    }
    return QStringLiteral("public");
}

// Compares with the output of toRaw(), so the spellings live in one place. The match is exact:
// "Community" or an empty string gives nullopt, which the constructor turns into PrivateOnly.
std::optional<CommunityState> communityStateFromRaw(QStringView raw)
{
    for (const CommunityState state :
         {CommunityState::PrivateOnly, CommunityState::Community, CommunityState::PublicProfile}) {
        if (raw == toRaw(state)) {
            return state;
        }
    }
    return std::nullopt;
}

QJsonObject CommunityService::RankingEntry::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kPeriod, period);
    writer.set(kPeriodLabel, periodLabel);
    writer.set(kRank, rank);
    writer.set(kPopulation, population);
    writer.set(kRankLabel, rankLabel);
    writer.setOptional(kPercentile, percentile);
    writer.setOptional(kMovement, movement);
    writer.setOptional(kCohortLabel, cohortLabel);
    return writer.object();
}

std::optional<CommunityService::RankingEntry>
CommunityService::RankingEntry::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    // Aggregate initialisation goes by position, so the reads must follow the member order of
    // RankingEntry. Rank and population have the same type, and swapping them would still compile.
    // Failed reads are not checked one by one: ok() is asked once after the last, and the
    // half-filled entry is then dropped.
    RankingEntry entry{reader.requiredString(kPeriod),    reader.requiredString(kPeriodLabel),
                       reader.requiredInteger(kRank),     reader.requiredInteger(kPopulation),
                       reader.requiredString(kRankLabel), reader.optionalString(kPercentile),
                       reader.optionalInteger(kMovement), reader.optionalString(kCohortLabel)};
    return reader.ok() ? std::optional<RankingEntry>(entry) : std::nullopt;
}

QJsonObject CommunityService::RankingSnapshot::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kGlobal, entriesJson(global));
    writer.set(kProviders, entriesJson(providers));
    // The key is left out when there is no country entry, and fromJson() reads a missing key back
    // as no country.
    if (country) {
        writer.set(kCountry, country->toJson());
    }
    writer.set(kAchievements, QJsonArray::fromStringList(achievements));
    writer.setInstant2001(kFetchedAt, fetchedAt);
    return writer.object();
}

std::optional<CommunityService::RankingSnapshot>
CommunityService::RankingSnapshot::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const QJsonArray global = reader.requiredArray(kGlobal);
    const QJsonArray providers = reader.requiredArray(kProviders);
    const std::optional<QJsonObject> country = reader.optionalObject(kCountry);
    const QJsonArray achievements = reader.requiredArray(kAchievements);
    const base::Instant fetchedAt = reader.requiredInstant2001(kFetchedAt);
    // Checks the outer shape first; the contents of the arrays and of the country object are
    // checked separately below.
    if (!reader.ok()) {
        return std::nullopt;
    }
    RankingSnapshot snapshot;
    const std::optional<QList<RankingEntry>> globalEntries = entriesFrom(global);
    const std::optional<QList<RankingEntry>> providerEntries = entriesFrom(providers);
    if (!globalEntries || !providerEntries) {
        return std::nullopt;
    }
    snapshot.global = *globalEntries;
    snapshot.providers = *providerEntries;
    if (country) {
        snapshot.country = RankingEntry::fromJson(*country);
        // A country that is present but malformed fails the whole snapshot, so it cannot pass for
        // a ranking without a country.
        if (!snapshot.country) {
            return std::nullopt;
        }
    }
    for (const QJsonValue& achievement : achievements) {
        // QJsonValue::toString() gives an empty string for other types, so without this test a
        // number would become a blank achievement.
        if (!achievement.isString()) {
            return std::nullopt;
        }
        snapshot.achievements.append(achievement.toString());
    }
    snapshot.fetchedAt = fetchedAt;
    return snapshot;
}

CommunityService::CommunityService(base::Preferences& preferences, system::SecretStore& secrets,
                                   system::DesktopServices& desktop, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_secrets(secrets)
    , m_desktop(desktop)
{
    // The members are set directly, so loading emits no signal. A missing or unknown state falls
    // back to PrivateOnly, the one that claims no membership.
    m_state = communityStateFromRaw(m_preferences.string(kStateKey).value_or(QString()))
                  .value_or(CommunityState::PrivateOnly);
    m_handle = m_preferences.string(kHandleKey);
    m_lastSync = m_preferences.date(kLastSyncKey);
    m_ranking = storedRanking();
    // The sync writes its time and snapshot to the preferences, maybe from another process: the
    // ranking card's "Updated …" follows them.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        // Both setters used here change memory only and write nothing back, so following the
        // preferences cannot loop. The state and handle keys are not followed: after the start
        // those values change through setState() and setHandle().
        if (key == kLastSyncKey) {
            setLastSync(m_preferences.date(kLastSyncKey));
        } else if (key == kRankingKey) {
            setRanking(storedRanking());
        }
    });
}

std::optional<CommunityService::RankingSnapshot> CommunityService::storedRanking() const
{
    // A snapshot that does not decode stays in the preferences untouched.
    const std::optional<QByteArray> stored = m_preferences.data(kRankingKey);
    // No stored data, data that is not a JSON object and an object that RankingSnapshot rejects
    // all end as nullopt. When a followed change brings such data, the ranking held in memory is
    // therefore cleared.
    const std::optional<QJsonObject> object =
        stored ? base::json::parseObject(*stored) : std::nullopt;
    return object ? RankingSnapshot::fromJson(*object) : std::nullopt;
}

// Builds the one instance on the first call, which should come once the application object exists,
// because that object becomes its parent. The desktop and secret store are never deleted, since
// the service keeps plain references to them.
CommunityService& CommunityService::shared()
{
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    static system::KeyringSecretStore* const secrets =
        new system::KeyringSecretStore(base::Clock::system());
    static CommunityService* const service = new CommunityService(
        base::Preferences::shared(), *secrets, *desktop, QCoreApplication::instance());
    return *service;
}

void CommunityService::setState(CommunityState state)
{
    // Written before the comparison, so the preference is stored even when the state in memory
    // already matches. With nothing stored the state is PrivateOnly by default; setting
    // PrivateOnly then saves "private" but emits nothing.
    m_preferences.setString(kStateKey, toRaw(state));
    if (m_state == state) {
        return;
    }
    m_state = state;
    Q_EMIT stateChanged();
}

// nullopt removes the key, so the next start finds no handle at all. An empty string is stored as
// it is, and profileURL() treats it like a missing one.
void CommunityService::setHandle(const std::optional<QString>& handle)
{
    if (handle) {
        m_preferences.setString(kHandleKey, *handle);
    } else {
        m_preferences.remove(kHandleKey);
    }
    if (m_handle == handle) {
        return;
    }
    m_handle = handle;
    Q_EMIT handleChanged();
}

// Changes memory only; the stored snapshot stays as it was. The comparison covers every field
// including fetchedAt, so a newer fetch with identical ranks still emits.
void CommunityService::setRanking(const std::optional<RankingSnapshot>& ranking)
{
    if (m_ranking == ranking) {
        return;
    }
    m_ranking = ranking;
    Q_EMIT rankingChanged();
}

void CommunityService::setLastSync(std::optional<base::Instant> lastSync)
{
    if (m_lastSync == lastSync) {
        return;
    }
    m_lastSync = lastSync;
    Q_EMIT lastSyncChanged();
}

void CommunityService::setBusy(bool busy)
{
    if (m_busy == busy) {
        return;
    }
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Reads the preference on each call, so an edited address counts from the next request on. All
// trailing slashes go, because callers append paths that begin with "/". A value of blanks or
// slashes alone ends up empty and counts as unset.
std::optional<QString> CommunityService::baseUrl() const
{
    QString base = m_preferences.string(kBaseUrlKey).value_or(QString()).trimmed();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty() || !system::isSecureOrLoopbackURL(QUrl(base, QUrl::StrictMode))) {
        return std::nullopt;
    }
    return base;
}

std::optional<QString> CommunityService::endpoint(const QString& path) const
{
    const std::optional<QString> base = baseUrl();
    return base ? std::optional<QString>(*base + path) : std::nullopt;
}

std::optional<QUrl> CommunityService::profileURL() const
{
    const std::optional<QString> base = baseUrl();
    if (!m_handle || m_handle->isEmpty() || !base) {
        return std::nullopt;
    }
    // One path segment whatever the handle holds: "/", "?" and "#" cannot reach other paths.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(*m_handle));
    const QUrl url(*base + QStringLiteral("/@") + segment, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

QString CommunityService::inviteHeadline(qint64 streak)
{
    // A streak of 0 or 1 day is not worth naming and gets the general line; 2 is the first to give
    // "You're on a 2 day streak".
    if (streak < 2) {
        return QStringLiteral("You've been busy");
    }
    return QStringLiteral("You're on a ") + QString::number(streak) + QStringLiteral(" day streak");
}

QCoro::Task<std::optional<QString>> CommunityService::memberToken()
{
    const system::SecretRead read = co_await m_secrets.readSecret(kTokenService, kTokenAccount);
    // An empty secret counts as no token, so an empty bearer header is never built from it.
    if (!read.secret || read.secret->isEmpty()) {
        co_return std::nullopt;
    }
    co_return QString::fromUtf8(*read.secret);
}

// Busy lasts from just before the token is read until the reply has been judged, and each way out
// with the service still alive clears it. An unusable address returns before busy is set, so
// listeners see no flicker.
QCoro::Task<bool> CommunityService::join(bool shareProviders)
{
    const std::optional<QString> address = endpoint(QStringLiteral("/api/community/v1/join"));
    if (!address) {
        co_return false;
    }
    // The service can be destroyed while the coroutine is suspended. After each co_await this
    // pointer is tested before any member is used, and a new wait needs the same test.
    QPointer<CommunityService> self(this);
    setBusy(true);
    const std::optional<QString> token = co_await memberToken();
    if (!self) {
        co_return false;
    }
    if (!token) {
        setBusy(false);
        co_return false;
    }
    const QJsonObject body{{QStringLiteral("shareProviders"), shareProviders}};
    const std::optional<QJsonObject> reply = co_await post(*address, body, token);
    if (!self) {
        co_return false;
    }
    // Only a JSON true counts as acceptance; a string "true" or the number 1 does not.
    const bool accepted = reply && reply->value(QStringLiteral("ok")).isBool() &&
                          reply->value(QStringLiteral("ok")).toBool();
    if (accepted) {
        // The state changes before busy ends, so a listener to busyChanged already sees the new
        // state.
        setState(CommunityState::Community);
    }
    setBusy(false);
    co_return accepted;
}

// Tries for a signed-in session address first. A missing token, a failed request or an unsuitable
// reply all fall through to the plain page at the end, so one page at most is opened.
QCoro::Task<> CommunityService::openCommunityPage()
{
    const std::optional<QString> base = baseUrl();
    if (!base) {
        co_return;
    }
    QPointer<CommunityService> self(this);
    // Built once before the waits, so the host check and the fallback use the same address even if
    // the preference changes meanwhile.
    const QUrl page(*base + QStringLiteral("/community"));
    const std::optional<QString> token = co_await memberToken();
    if (!self) {
        co_return;
    }
    if (token) {
        const QString address = *base + QStringLiteral("/api/community/v1/session");
        const QJsonObject empty;
        const std::optional<QJsonObject> reply = co_await post(address, empty, token);
        if (!self) {
            co_return;
        }
        if (reply && reply->value(QStringLiteral("ok")) == QJsonValue(true) &&
            reply->value(QStringLiteral("url")).isString()) {
            const QUrl session(reply->value(QStringLiteral("url")).toString(), QUrl::StrictMode);
            // Only a page of the service itself, over https, may be opened from its reply.
            if (session.isValid() && session.scheme() == u"https" &&
                session.host().compare(page.host(), Qt::CaseInsensitive) == 0) {
                static_cast<void>(m_desktop.openUrl(session));
                co_return;
            }
        }
    }
    static_cast<void>(m_desktop.openUrl(page));
}

// The parameters are taken by value because the coroutine keeps them in its own frame; references
// could dangle once the caller's temporaries are gone.
QCoro::Task<std::optional<QJsonObject>> CommunityService::post(QString address, QJsonObject body,
                                                               std::optional<QString> token)
{
    const QUrl url(address, QUrl::StrictMode);
    // Checked again here although baseUrl() has done so, because post() is public and takes any
    // address: a token must not leave over plain http to another computer.
    if (!system::isSecureOrLoopbackURL(url)) {
        co_return std::nullopt;
    }
    providers::ProviderRequest request;
    request.url = url;
    request.verb = QByteArrayLiteral("POST");
    request.body = base::json::compact(body);
    request.timeoutMs = kTimeoutMs;
    request.credentialSession = true;
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (token) {
        request.headers.append(
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()});
    }
    const providers::ProviderReply reply = co_await providers::sendProviderRequest(request);
    // Exactly 200: another 2xx is not the answer this client knows how to read.
    if (reply.failure != providers::ProviderReply::Failure::none || reply.status != 200) {
        co_return std::nullopt;
    }
    co_return base::json::parseObject(reply.body);
}

} // namespace quillmere::activity
