#include "providers/mistral/MistralPayloads.h"

#include "base/Json.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cmath>

namespace quillmere::providers::mistral::MistralPayloads {

namespace {

const QString kCsrf = QStringLiteral("csrftoken");

bool isSessionName(const QString& name)
{
    return name.startsWith(QLatin1StringView("ory_session_")) ||
           name == QLatin1StringView("ory_kratos_session");
}

// The reply's object: the first element of a batch, or the object itself.
std::optional<QJsonObject> replyObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    if (document.isArray()) {
        const QJsonArray array = document.array();
        if (array.isEmpty() || !array.first().isObject()) {
            return std::nullopt;
        }
        return array.first().toObject();
    }
    return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
}

QJsonObject stepInto(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isObject() ? value.toObject() : object;
}

// The first key when present at all, else the second.
QJsonValue eitherKey(const QJsonObject& object, const char* first, const char* second)
{
    const QLatin1StringView firstKey(first);
    return object.contains(firstKey) ? object.value(firstKey)
                                     : object.value(QLatin1StringView(second));
}

std::optional<base::Instant> isoDate(const QJsonValue& value)
{
    const QString text = value.isString() ? value.toString() : QString();
    return text.isEmpty() ? std::nullopt : base::Instant::fromIso8601(text);
}

QUrl usageURL(const QString& host, const QString& path, const QueryItems& query)
{
    return providerUrl(host, path, query).value_or(QUrl());
}

} // namespace

QUrl consoleUsageURL(const MistralHosts& hosts)
{
    return usageURL(
        hosts.console, QStringLiteral("/api-ui/trpc/billing.vibeUsage"),
        {{QStringLiteral("batch"), QStringLiteral("1")},
         {QStringLiteral("input"),
          QStringLiteral(R"({"0":{"json":null,"meta":{"values":["undefined"],"v":1}}})")}});
}

QUrl adminUsageURL(const MistralHosts& hosts)
{
    return usageURL(hosts.admin, QStringLiteral("/api/local-trpc/billing.vibeUsage"),
                    {{QStringLiteral("input"),
                      QStringLiteral(R"({"json":null,"meta":{"values":["undefined"],"v":1}})")}});
}

std::optional<VibeUsage> parseVibeUsage(const QByteArray& body)
{
    const std::optional<QJsonObject> top = replyObject(body);
    if (!top) {
        return std::nullopt;
    }
    const QJsonObject fields = stepInto(stepInto(stepInto(*top, "result"), "data"), "json");
    const QJsonValue percentValue = eitherKey(fields, "usage_percentage", "usagePercentage");
    const std::optional<double> percent =
        percentValue.isBool() ? std::nullopt : replyNumber(percentValue);
    if (!percent || !(*percent >= 0.0)) {
        return std::nullopt;
    }
    VibeUsage usage;
    usage.usagePercent = *percent;
    usage.resetAt = isoDate(eitherKey(fields, "reset_at", "resetAt"));
    usage.paygEnabled = eitherKey(fields, "payg_enabled", "paygEnabled") == QJsonValue(true);
    usage.quotaChangedThisMonth =
        eitherKey(fields, "quota_changed_this_month", "quotaChangedThisMonth") == QJsonValue(true);
    return usage;
}

std::optional<qint64> trpcErrorStatus(const QByteArray& body)
{
    const std::optional<QJsonObject> top = replyObject(body);
    const QJsonValue errorValue = top ? top->value(QLatin1StringView("error")) : QJsonValue();
    if (!errorValue.isObject()) {
        return std::nullopt;
    }
    const QJsonValue data =
        stepInto(errorValue.toObject(), "json").value(QLatin1StringView("data"));
    if (!data.isObject()) {
        return std::nullopt;
    }
    const QJsonValue status = data.toObject().value(QLatin1StringView("httpStatus"));
    const std::optional<double> number = status.isBool() ? std::nullopt : replyNumber(status);
    // Only 401, 403, 404 and 429 matter; anything outside a small range is no status.
    if (!number || std::fabs(*number) > 1e6) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(*number));
}

bool looksLikeHTML(const QByteArray& body)
{
    const QString start = QString::fromUtf8(body.left(256)).trimmed().toLower();
    return start.startsWith(QLatin1StringView("<!doctype html")) ||
           start.startsWith(QLatin1StringView("<html"));
}

std::optional<QString> sessionCookieHeader(const CookiePairs& pairs)
{
    QMap<QString, QString> kept; // ordered by name
    for (const auto& [name, value] : pairs) {
        if ((name == kCsrf || isSessionName(name)) && !value.isEmpty()) {
            kept.insert(name, value);
        }
    }
    const QStringList names = kept.keys();
    if (std::none_of(names.begin(), names.end(), isSessionName)) {
        return std::nullopt;
    }
    QStringList parts;
    if (kept.contains(kCsrf)) {
        parts.append(kCsrf + QLatin1Char('=') + kept.value(kCsrf));
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (it.key() != kCsrf) {
            parts.append(it.key() + QLatin1Char('=') + it.value());
        }
    }
    return parts.join(QStringLiteral("; "));
}

std::optional<QString> normalizedSessionHeader(const QString& text)
{
    QString header = text.trimmed();
    if (header.toLower().startsWith(QLatin1StringView("cookie:"))) {
        header = header.mid(7);
    }
    return sessionCookieHeader(parseCookieHeader(header));
}

std::optional<QString> csrfToken(const QString& header)
{
    for (const auto& [name, value] : parseCookieHeader(header)) {
        if (name == kCsrf && !value.isEmpty()) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::providers::mistral::MistralPayloads
