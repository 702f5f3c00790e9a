// The tolerant readers of the console's replies: numbers as texts, JSON packed into texts, the
// wanted object at varying depths under several spellings.
#include "base/Json.h"
#include "providers/qwen/QwenConsole.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::qwen::QwenConsole {

namespace {

const QStringList kInstanceListKeys = {QStringLiteral("codingPlanInstanceInfos"),
                                       QStringLiteral("coding_plan_instance_infos")};
const QStringList kQuotaObjectKeys = {QStringLiteral("codingPlanQuotaInfo"),
                                      QStringLiteral("coding_plan_quota_info")};
const QStringList kQuotaMarkers = {
    QStringLiteral("per5HourUsedQuota"),      QStringLiteral("perFiveHourUsedQuota"),
    QStringLiteral("per5HourTotalQuota"),     QStringLiteral("perFiveHourTotalQuota"),
    QStringLiteral("perWeekUsedQuota"),       QStringLiteral("perWeekTotalQuota"),
    QStringLiteral("perBillMonthUsedQuota"),  QStringLiteral("perMonthUsedQuota"),
    QStringLiteral("perBillMonthTotalQuota"), QStringLiteral("perMonthTotalQuota"),
};
const QStringList kStatusKeys = {QStringLiteral("status"), QStringLiteral("instanceStatus"),
                                 QStringLiteral("planStatus"), QStringLiteral("state")};
const QStringList kEndKeys = {QStringLiteral("instanceEndTime"), QStringLiteral("expireTime"),
                              QStringLiteral("endTime"), QStringLiteral("gmtExpire"),
                              QStringLiteral("expiredTime")};
const QStringList kInstancePlanKeys = {QStringLiteral("planName"), QStringLiteral("instanceName"),
                                       QStringLiteral("packageName"), QStringLiteral("plan_name")};
const QStringList kTopPlanKeys = {QStringLiteral("planName"), QStringLiteral("instanceName"),
                                  QStringLiteral("packageName")};
const QStringList kInactiveWords = {QStringLiteral("expired"),  QStringLiteral("invalid"),
                                    QStringLiteral("inactive"), QStringLiteral("released"),
                                    QStringLiteral("stopped"),  QStringLiteral("false"),
                                    QStringLiteral("0")};
const QStringList kActiveWords = {QStringLiteral("active"), QStringLiteral("valid"),
                                  QStringLiteral("normal"), QStringLiteral("running"),
                                  QStringLiteral("true"),   QStringLiteral("1")};

// Which values of a dictionary match in a deep lookup; the first match in key order answers.
using QwenMatch = std::function<bool(const QJsonObject& object, const QString& key)>;
using QwenAnswer = std::function<QJsonValue(const QJsonObject& object, const QString& key)>;

std::optional<QJsonValue> deepFind(const QJsonValue& in, const QStringList& keys,
                                   const QwenMatch& matches, const QwenAnswer& answer, int depth)
{
    if (depth > kMaxDepth) {
        return std::nullopt;
    }
    if (in.isObject()) {
        const QJsonObject object = in.toObject();
        for (const QString& key : keys) {
            if (matches(object, key)) {
                return answer(object, key);
            }
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (std::optional<QJsonValue> found =
                    deepFind(it.value(), keys, matches, answer, depth + 1)) {
                return found;
            }
        }
        return std::nullopt;
    }
    if (in.isArray()) {
        for (const QJsonValue& element : in.toArray()) {
            if (std::optional<QJsonValue> found =
                    deepFind(element, keys, matches, answer, depth + 1)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

QJsonValue qwenMember(const QJsonObject& object, const QString& key)
{
    return object.value(key);
}

Failure errorFrom(const QJsonObject& level)
{
    return Failure{text(level.value(QLatin1StringView("errorCode"))).value_or(QString()),
                   text(level.value(QLatin1StringView("errorMsg"))).value_or(QString())};
}

std::optional<base::Instant> shanghaiWallClock(const QString& text)
{
    static const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
    static const QStringList formats = {
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd")};
    for (const QString& format : formats) {
        QDateTime parsed = QLocale::c().toDateTime(text, format);
        if (parsed.isValid()) {
            parsed.setTimeZone(shanghai);
            return base::Instant::fromDateTime(parsed);
        }
    }
    return std::nullopt;
}

QJsonObject qwenChosenInstance(const QList<QJsonObject>& instances, base::Instant now)
{
    return instances.size() == 1 ? instances.front()
                                 : bestInstance(instances, now).value_or(QJsonObject());
}

} // namespace

const QList<Window>& windows()
{
    static const QList<Window> table = {
        {QStringLiteral("session"),
         QStringLiteral("5-Hour Session"),
         {QStringLiteral("per5HourUsedQuota"), QStringLiteral("perFiveHourUsedQuota")},
         {QStringLiteral("per5HourTotalQuota"), QStringLiteral("perFiveHourTotalQuota")},
         {QStringLiteral("per5HourQuotaNextRefreshTime"),
          QStringLiteral("perFiveHourQuotaNextRefreshTime")}},
        {QStringLiteral("weekly"),
         QStringLiteral("Weekly Limit"),
         {QStringLiteral("perWeekUsedQuota")},
         {QStringLiteral("perWeekTotalQuota")},
         {QStringLiteral("perWeekQuotaNextRefreshTime")}},
        {QStringLiteral("monthly"),
         QStringLiteral("Monthly Limit"),
         {QStringLiteral("perBillMonthUsedQuota"), QStringLiteral("perMonthUsedQuota")},
         {QStringLiteral("perBillMonthTotalQuota"), QStringLiteral("perMonthTotalQuota")},
         {QStringLiteral("perBillMonthQuotaNextRefreshTime"),
          QStringLiteral("perMonthQuotaNextRefreshTime")}},
    };
    return table;
}

QJsonValue expandingJSONStrings(const QJsonValue& value, int depth)
{
    if (depth > kMaxDepth) {
        return value;
    }
    if (value.isString()) {
        const QString trimmed = value.toString().trimmed();
        if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
            if (error.error == QJsonParseError::NoError) {
                const QJsonValue parsed = document.isObject() ? QJsonValue(document.object())
                                                              : QJsonValue(document.array());
                return expandingJSONStrings(parsed, depth + 1);
            }
        }
        return value;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = expandingJSONStrings(it.value(), depth + 1);
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) {
            array.append(expandingJSONStrings(element, depth + 1));
        }
        return array;
    }
    return value;
}

std::optional<QJsonValue> value(const QStringList& keys, const QJsonValue& in)
{
    const QwenMatch present = [](const QJsonObject& object, const QString& key) {
        const QJsonValue member = object.value(key);
        return !member.isUndefined() && !member.isNull();
    };
    return deepFind(in, keys, present, &qwenMember, 0);
}

std::optional<QJsonObject> dictionaryUnder(const QStringList& keys, const QJsonValue& in)
{
    const QwenMatch isObject = [](const QJsonObject& object, const QString& key) {
        return object.value(key).isObject();
    };
    const std::optional<QJsonValue> found = deepFind(in, keys, isObject, &qwenMember, 0);
    return found ? std::optional<QJsonObject>(found->toObject()) : std::nullopt;
}

std::optional<QJsonObject> dictionaryContaining(const QStringList& keys, const QJsonValue& in)
{
    const QwenMatch holds = [](const QJsonObject& object, const QString& key) {
        return object.contains(key);
    };
    const QwenAnswer itself = [](const QJsonObject& object, const QString&) {
        return QJsonValue(object);
    };
    const std::optional<QJsonValue> found = deepFind(in, keys, holds, itself, 0);
    return found ? std::optional<QJsonObject>(found->toObject()) : std::nullopt;
}

std::optional<QList<QJsonObject>> dictionariesUnder(const QStringList& keys, const QJsonValue& in)
{
    const std::optional<QJsonValue> found = value(keys, in);
    if (!found || !found->isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& element : found->toArray()) {
        if (element.isObject()) {
            objects.append(element.toObject());
        }
    }
    return objects;
}

std::optional<QString> text(const std::optional<QJsonValue>& value)
{
    if (!value) {
        return std::nullopt;
    }
    if (value->isString()) {
        const QString trimmed = value->toString().trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    }
    if (value->isDouble()) {
        return base::json::numberText(value->toDouble());
    }
    if (value->isBool()) {
        return value->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return std::nullopt;
}

std::optional<double> number(const std::optional<QJsonValue>& value)
{
    if (!value) {
        return std::nullopt;
    }
    if (value->isDouble()) {
        return value->toDouble();
    }
    if (!value->isString()) {
        return std::nullopt;
    }
    QString trimmed = value->toString();
    while (!trimmed.isEmpty() &&
           (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t'))) {
        trimmed.remove(0, 1);
    }
    while (!trimmed.isEmpty() &&
           (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t'))) {
        trimmed.chop(1);
    }
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('x'), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    // QLocale would skip a line break around the number; the whole text must be the number.
    if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); })) {
        return std::nullopt;
    }
    // The C locale still reads "1,000" as a thousand unless told not to.
    static const QLocale plain = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    bool ok = false;
    const double parsed = plain.toDouble(trimmed, &ok);
    // A count beyond double's range is no count.
    return ok && std::isfinite(parsed) ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<base::Instant> date(const std::optional<QJsonValue>& value)
{
    if (const std::optional<double> stamp = number(value); stamp && *stamp > 0) {
        return *stamp >= 1e12 ? base::Instant::fromMilliseconds(*stamp)
                              : base::Instant::fromSecondsSince1970(*stamp);
    }
    const std::optional<QString> stamp = text(value);
    if (!stamp) {
        return std::nullopt;
    }
    const QDateTime withFraction = QDateTime::fromString(*stamp, Qt::ISODateWithMs);
    if (withFraction.isValid() && withFraction.timeSpec() != Qt::LocalTime) {
        return base::Instant::fromDateTime(withFraction);
    }
    return shanghaiWallClock(*stamp);
}

GatewayReply parseReply(const QJsonValue& reply)
{
    if (!reply.isObject()) {
        return Failure{QString(), QStringLiteral("unrecognized response")};
    }
    const QJsonObject top = reply.toObject();
    const QString code = text(top.value(QLatin1StringView("code"))).value_or(QString());
    const QString message = text(top.value(QLatin1StringView("message"))).value_or(QString());
    if (!code.isEmpty() && code != QLatin1StringView("200")) {
        return Failure{code, message};
    }
    const QJsonValue successResponse = top.value(QLatin1StringView("successResponse"));
    const QJsonValue data = top.value(QLatin1StringView("data"));
    if ((successResponse.isBool() && !successResponse.toBool()) || !data.isObject()) {
        return Failure{code, message};
    }
    QJsonObject level = data.toObject();
    const QJsonValue levelSuccess = level.value(QLatin1StringView("success"));
    if (levelSuccess.isBool() && !levelSuccess.toBool()) {
        return errorFrom(level);
    }
    if (level.value(QLatin1StringView("DataV2")).isObject()) {
        level = level.value(QLatin1StringView("DataV2")).toObject();
    }
    if (level.value(QLatin1StringView("ret")).isArray()) {
        for (const QJsonValue& element : level.value(QLatin1StringView("ret")).toArray()) {
            const bool usable = (element.isString() && !element.toString().trimmed().isEmpty()) ||
                                element.isDouble();
            if (!usable) {
                continue;
            }
            const QString ret = text(element).value_or(QString());
            if (ret.startsWith(QLatin1StringView("SUCCESS::"))) {
                break;
            }
            QStringList pieces = ret.split(QStringLiteral("::"));
            const QString retCode = pieces.takeFirst();
            return Failure{retCode, pieces.isEmpty() ? ret : pieces.join(QStringLiteral("::"))};
        }
    }
    if (level.value(QLatin1StringView("data")).isObject()) {
        level = level.value(QLatin1StringView("data")).toObject();
        const QJsonValue failed = level.value(QLatin1StringView("failed"));
        const QJsonValue success = level.value(QLatin1StringView("success"));
        if ((failed.isBool() && failed.toBool()) || (success.isBool() && !success.toBool())) {
            return errorFrom(level);
        }
        if (level.contains(QLatin1StringView("data"))) {
            const QJsonValue payload = level.value(QLatin1StringView("data"));
            return Success{payload.isObject() ? payload.toObject() : QJsonObject()};
        }
    }
    return Success{level};
}

std::optional<QJsonObject> bestInstance(const QList<QJsonObject>& instances, base::Instant now)
{
    const auto endOf = [](const QJsonObject& instance) { return date(value(kEndKeys, instance)); };
    QList<QJsonObject> candidates;
    for (const QJsonObject& instance : instances) {
        const QString status = text(value(kStatusKeys, instance)).value_or(QString()).toLower();
        if (kInactiveWords.contains(status)) {
            continue;
        }
        const std::optional<base::Instant> end = endOf(instance);
        if (kActiveWords.contains(status) || !end || end->secondsSince1970 > now.secondsSince1970) {
            candidates.append(instance);
        }
    }
    if (candidates.isEmpty()) {
        candidates = instances;
    }
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    QJsonObject best = candidates.front();
    double bestEnd = endOf(best).value_or(base::Instant::distantPast()).secondsSince1970;
    for (qsizetype index = 1; index < candidates.size(); ++index) {
        const double end =
            endOf(candidates[index]).value_or(base::Instant::distantPast()).secondsSince1970;
        if (end > bestEnd) {
            best = candidates[index];
            bestEnd = end;
        }
    }
    return best;
}

std::optional<QJsonObject> quotaInfo(const QJsonValue& payload, base::Instant now)
{
    const QList<QJsonObject> instances =
        dictionariesUnder(kInstanceListKeys, payload).value_or(QList<QJsonObject>());
    if (instances.size() >= 2) {
        if (const std::optional<QJsonObject> chosen = bestInstance(instances, now)) {
            if (std::optional<QJsonObject> quota = dictionaryUnder(kQuotaObjectKeys, *chosen)) {
                return quota;
            }
            if (std::optional<QJsonObject> quota = dictionaryContaining(kQuotaMarkers, *chosen)) {
                return quota;
            }
        }
    }
    if (std::optional<QJsonObject> quota = dictionaryUnder(kQuotaObjectKeys, payload)) {
        return quota;
    }
    return dictionaryContaining(kQuotaMarkers, payload);
}

std::optional<QString> planName(const QJsonValue& payload, base::Instant now)
{
    const QList<QJsonObject> instances =
        dictionariesUnder(kInstanceListKeys, payload).value_or(QList<QJsonObject>());
    if (!instances.isEmpty()) {
        const QJsonObject instance = qwenChosenInstance(instances, now);
        if (std::optional<QString> name = text(value(kInstancePlanKeys, instance))) {
            return name;
        }
    }
    return text(value(kTopPlanKeys, payload));
}

} // namespace quillmere::providers::qwen::QwenConsole
