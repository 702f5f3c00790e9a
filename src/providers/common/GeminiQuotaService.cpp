#include "providers/common/GeminiQuotaService.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/Paths.h"
#include "base/SerialExecutor.h"
#include "base/Utf8.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace quillmere::providers {

namespace {

using GeminiErrorKind = GeminiQuotaError::Kind;

constexpr int kMaxSessionFiles = 20000;
constexpr qint64 kMaxLocalFileBytes = 1024 * 1024;
constexpr double kExpiryMarginSeconds = 60;

std::optional<QJsonObject> readJsonFile(const QString& path, bool* unreadable = nullptr)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow) ||
        file.size() > kMaxLocalFileBytes) {
        if (unreadable != nullptr) {
            *unreadable = true;
        }
        return std::nullopt;
    }
    return base::json::parseObject(file.readAll());
}

std::optional<QString> stringAt(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1StringView(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

ProviderRequest codeAssistRequest(const QUrl& url, const QString& token, QByteArray body)
{
    ProviderRequest request;
    request.url = url;
    request.verb = QByteArrayLiteral("POST");
    request.body = std::move(body);
    request.headers = {{"Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8()},
                       {"Content-Type", "application/json"}};
    request.namesQuillmere = false; // Code Assist gets only the two headers above
    return request;
}

struct CodeAssistAccount {
    std::optional<QString> project;
    std::optional<QString> tier;
};

CodeAssistAccount codeAssistAccount(const QByteArray& body)
{
    CodeAssistAccount account;
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return account;
    }
    const QJsonValue project = json->value(QLatin1StringView("cloudaicompanionProject"));
    if (project.isString()) {
        account.project = project.toString();
    } else if (project.isObject()) {
        const QJsonObject object = project.toObject();
        account.project = stringAt(object, "id");
        if (!account.project) {
            account.project = stringAt(object, "projectId");
        }
    }
    const QJsonValue tier = json->value(QLatin1StringView("currentTier"));
    if (tier.isObject()) {
        account.tier = stringAt(tier.toObject(), "id");
    }
    return account;
}

} // namespace

struct GeminiQuotaService::LocalState {
    std::optional<QString> authType;
    bool credentialsExist = false;
    std::optional<GeminiQuotaError> credentialsError;
    std::optional<QString> accessToken;
    std::optional<base::Instant> expiry;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
};

QString GeminiQuotaError::text() const
{
    switch (kind) {
    case GeminiErrorKind::unsupportedAuthType:
        return QStringLiteral("Unsupported auth type: ") + detail;
    case GeminiErrorKind::parseFailed:
        return QStringLiteral("Parse error: ") + detail;
    case GeminiErrorKind::apiError:
    case GeminiErrorKind::refused:
        return detail;
    case GeminiErrorKind::notLoggedIn:
        return QStringLiteral("Not logged in to Gemini CLI");
    case GeminiErrorKind::tokenExpired:
        return QStringLiteral("Gemini CLI's sign-in has expired. Run gemini to renew it.");
    case GeminiErrorKind::accountNotEligible:
        return QStringLiteral("Google no longer reports Gemini CLI usage for this account.");
    case GeminiErrorKind::transport:
        break;
    }
    return QStringLiteral("Couldn't reach Google to load Gemini usage. Check your connection.");
}

GeminiQuotaService::GeminiQuotaService(QString home, GeminiHosts hosts)
    : m_home(home.isEmpty() ? base::paths::home() : std::move(home))
    , m_hosts(std::move(hosts))
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("GeminiQuotaService")))
{
}

GeminiQuotaService::~GeminiQuotaService() = default;

std::optional<base::Instant> GeminiQuotaService::latestSessionActivity(const QString& home)
{
    const QDir tmp(home + QStringLiteral("/.gemini/tmp"));
    if (!tmp.exists()) {
        return std::nullopt;
    }
    std::optional<base::Instant> latest;
    int counted = 0;
    const QStringList projects =
        tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& project : projects) {
        const QDir chats(tmp.filePath(project) + QStringLiteral("/chats"));
        const QFileInfoList files = chats.entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo& file : files) {
            if (!file.fileName().startsWith(QLatin1StringView("session-")) ||
                file.suffix() != QLatin1StringView("json")) {
                continue;
            }
            if (++counted > kMaxSessionFiles) {
                return latest;
            }
            const QDateTime modified = file.lastModified();
            if (modified.isValid()) {
                const base::Instant at = base::Instant::fromDateTime(modified);
                latest = latest ? std::max(*latest, at) : at;
            }
        }
    }
    return latest;
}

GeminiQuotaService::LocalState GeminiQuotaService::readLocalState(const QString& home)
{
    LocalState state;
    if (const std::optional<QJsonObject> settings =
            readJsonFile(home + QStringLiteral("/.gemini/settings.json"))) {
        const QJsonObject auth = settings->value(QLatin1StringView("security"))
                                     .toObject()
                                     .value(QLatin1StringView("auth"))
                                     .toObject();
        state.authType = stringAt(auth, "selectedType");
    }
    const QString credentialsPath = home + QStringLiteral("/.gemini/oauth_creds.json");
    state.credentialsExist = QFileInfo::exists(credentialsPath);
    if (!state.credentialsExist) {
        return state;
    }
    bool unreadable = false;
    const std::optional<QJsonObject> credentials = readJsonFile(credentialsPath, &unreadable);
    if (!credentials) {
        state.credentialsError = GeminiQuotaError{
            GeminiErrorKind::parseFailed,
            unreadable ? QStringLiteral("Gemini CLI's credentials file can't be read")
                       : QStringLiteral("Invalid credentials file")};
        return state;
    }
    state.accessToken = stringAt(*credentials, "access_token");
    const QJsonValue expiry = credentials->value(QLatin1StringView("expiry_date"));
    if (expiry.isDouble()) {
        state.expiry = base::Instant::fromMilliseconds(expiry.toDouble());
    }
    state.idToken = stringAt(*credentials, "id_token");
    state.refreshToken = stringAt(*credentials, "refresh_token");
    return state;
}

QCoro::Task<GeminiQuotaService::Outcome> GeminiQuotaService::fetchQuota(base::Instant now)
{
    const QString home = m_home;
    QFuture<std::optional<base::Instant>> activityRead =
        m_worker->run([home] { return latestSessionActivity(home); });
    const std::optional<base::Instant> activity = co_await activityRead;
    if (!activity || now - *activity >= kQuietSeconds) {
        co_return Outcome{};
    }
    if (m_lastAttemptAt && now - *m_lastAttemptAt < kQuietSeconds) {
        co_return Outcome{};
    }
    QFuture<LocalState> localRead = m_worker->run([home] { return readLocalState(home); });
    const LocalState local = co_await localRead;
    if (local.authType && *local.authType != QLatin1StringView("oauth-personal")) {
        co_return Outcome{std::nullopt,
                          GeminiQuotaError{GeminiErrorKind::unsupportedAuthType, *local.authType}};
    }
    if (local.credentialsError) {
        co_return Outcome{std::nullopt, local.credentialsError};
    }
    if (!local.credentialsExist || !local.accessToken) {
        co_return Outcome{std::nullopt, GeminiQuotaError{GeminiErrorKind::notLoggedIn, {}}};
    }
    if (local.expiry && *local.expiry - now < kExpiryMarginSeconds) {
        co_return Outcome{std::nullopt, GeminiQuotaError{GeminiErrorKind::tokenExpired, {}}};
    }
    m_lastAttemptAt = now;
    // Another Google account in Gemini CLI has its own project, tier and e-mail.
    const std::optional<QString> idEmail =
        local.idToken ? emailOfIdToken(*local.idToken) : std::nullopt;
    const std::optional<QString> account =
        local.refreshToken ? std::optional(base::fingerprint(*local.refreshToken)) : idEmail;
    if (account != m_accountFingerprint) {
        m_accountFingerprint = account;
        m_cachedProjectID.reset();
        m_cachedTier.reset();
        m_cachedEmail.reset();
    }
    if (!m_cachedEmail || m_cachedEmail->isEmpty()) {
        m_cachedEmail = idEmail;
    }
    const QString token = *local.accessToken;
    const GeminiHosts hosts = m_hosts;
    if (!m_cachedProjectID || m_cachedProjectID->isEmpty()) {
        const std::optional<QUrl> url =
            providerUrl(hosts.codeAssist, QStringLiteral("/v1internal:loadCodeAssist"));
        if (!url) {
            co_return Outcome{
                std::nullopt,
                GeminiQuotaError{GeminiErrorKind::apiError,
                                 QStringLiteral("Couldn't load Gemini usage (invalid response).")}};
        }
        const ProviderReply reply = co_await sendProviderRequest(codeAssistRequest(
            *url, token,
            QByteArrayLiteral(R"({"metadata":{"ideType":"GEMINI_CLI","pluginType":"GEMINI"}})")));
        if (reply.failure == ProviderReply::Failure::transport) {
            co_return Outcome{std::nullopt,
                              GeminiQuotaError{GeminiErrorKind::transport, {}, reply.unreachable}};
        }
        const CodeAssistAccount found =
            reply.status == 200 ? codeAssistAccount(reply.body) : CodeAssistAccount{};
        m_cachedProjectID = found.project;
        m_cachedTier = found.tier;
    }
    const std::optional<QUrl> quotaUrl =
        providerUrl(hosts.codeAssist, QStringLiteral("/v1internal:retrieveUserQuota"));
    if (!quotaUrl) {
        co_return Outcome{
            std::nullopt,
            GeminiQuotaError{GeminiErrorKind::apiError,
                             QStringLiteral("Couldn't load Gemini usage (invalid response).")}};
    }
    const QByteArray body = m_cachedProjectID && !m_cachedProjectID->isEmpty()
                                ? QByteArrayLiteral("{\"project\": ") +
                                      base::json::compact(QJsonValue(*m_cachedProjectID)) + '}'
                                : QByteArrayLiteral("{}");
    const ProviderReply reply =
        co_await sendProviderRequest(codeAssistRequest(*quotaUrl, token, body));
    if (reply.failure == ProviderReply::Failure::transport) {
        co_return Outcome{std::nullopt,
                          GeminiQuotaError{GeminiErrorKind::transport, {}, reply.unreachable}};
    }
    if (reply.failure != ProviderReply::Failure::none && reply.status == 0) {
        co_return Outcome{
            std::nullopt,
            GeminiQuotaError{GeminiErrorKind::apiError,
                             QStringLiteral("Couldn't load Gemini usage (invalid response).")}};
    }
    if (reply.status != 200) {
        // The body may carry account details: only the status is written.
        base::consoleLine(u"Gemini", QStringLiteral("Quota HTTP %1").arg(reply.status));
        const std::optional<QString> text = base::strictUtf8(reply.body);
        if (reply.status == 403 && text &&
            text->contains(QLatin1StringView("valid license"), Qt::CaseInsensitive)) {
            co_return Outcome{std::nullopt,
                              GeminiQuotaError{GeminiErrorKind::accountNotEligible, {}}};
        }
        const QString message =
            QStringLiteral("Couldn't load Gemini usage (HTTP %1).").arg(reply.status);
        const GeminiErrorKind kind = reply.status == 401 || reply.status == 403
                                         ? GeminiErrorKind::refused
                                         : GeminiErrorKind::apiError;
        co_return Outcome{std::nullopt, GeminiQuotaError{kind, message}};
    }
    const Buckets buckets = parseBuckets(reply.body);
    if (buckets.error) {
        co_return Outcome{std::nullopt, buckets.error};
    }
    co_return Outcome{QuotaResult{buckets.rows, m_cachedEmail, tierLabel(m_cachedTier)},
                      std::nullopt};
}

GeminiQuotaService::Buckets GeminiQuotaService::parseBuckets(const QByteArray& body)
{
    Buckets result;
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    const QJsonValue buckets =
        json ? json->value(QLatin1StringView("buckets")) : QJsonValue(QJsonValue::Undefined);
    if (!json || !(buckets.isArray() || buckets.isUndefined())) {
        // A page that is not JSON (a portal's login page, an outage notice), or buckets that
        // are not a list, say nothing about the quota: an error, so the last rows stay, not an
        // empty reading.
        result.error =
            GeminiQuotaError{GeminiErrorKind::apiError,
                             QStringLiteral("Couldn't load Gemini usage (invalid response).")};
        return result;
    }
    if (!buckets.isArray()) {
        return result;
    }
    for (const QJsonValue& value : buckets.toArray()) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject bucket = value.toObject();
        const std::optional<QString> model = stringAt(bucket, "modelId");
        if (!model || model->isEmpty()) {
            continue;
        }
        // A share outside 0…1 (or not a number) is not believed past its bounds.
        const double remaining = std::clamp(
            replyNumber(bucket.value(QLatin1StringView("remainingFraction"))).value_or(1.0), 0.0,
            1.0);
        const std::optional<QString> reset = stringAt(bucket, "resetTime");
        GeminiModelQuota row;
        row.modelId = *model;
        row.usedPercent = (1.0 - remaining) * 100.0;
        row.remainingPercent = remaining * 100.0;
        row.resetTime = reset ? base::Instant::fromIso8601(*reset) : std::nullopt;
        const auto same =
            std::find_if(result.rows.begin(), result.rows.end(),
                         [&row](const GeminiModelQuota& q) { return q.modelId == row.modelId; });
        if (same == result.rows.end()) {
            result.rows.append(row);
        } else if (row.remainingPercent < same->remainingPercent) {
            *same = row;
        }
    }
    std::stable_sort(result.rows.begin(), result.rows.end(),
                     [](const GeminiModelQuota& a, const GeminiModelQuota& b) {
                         return a.usedPercent > b.usedPercent;
                     });
    const bool allSpent =
        std::all_of(result.rows.cbegin(), result.rows.cend(),
                    [](const GeminiModelQuota& q) { return q.usedPercent == 100.0; });
    if (result.rows.size() >= 2 && allSpent) {
        result.rows.clear();
        result.error = GeminiQuotaError{
            GeminiErrorKind::parseFailed,
            QStringLiteral("Degenerate quota response (all buckets at 0 remaining)")};
    }
    return result;
}

std::optional<QString> GeminiQuotaService::tierLabel(const std::optional<QString>& tier)
{
    if (!tier) {
        return std::nullopt;
    }
    if (*tier == QLatin1StringView("standard-tier")) {
        return QStringLiteral("Pro");
    }
    if (*tier == QLatin1StringView("free-tier")) {
        return QStringLiteral("Free");
    }
    if (*tier == QLatin1StringView("legacy-tier")) {
        return QStringLiteral("Legacy");
    }
    return tier;
}

std::optional<QString> GeminiQuotaService::emailOfIdToken(const QString& idToken)
{
    const QStringList parts = idToken.split(u'.', Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(*decoded);
    return json ? stringAt(*json, "email") : std::nullopt;
}

} // namespace quillmere::providers
