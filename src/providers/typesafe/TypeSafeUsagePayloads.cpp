/*
 * Turns console replies into usage figures. decodeBuckets checks a body strictly and yields plain
 * buckets; makeSnapshot then adds them into one total, into sums per day for the chart and,
 * through keyMeters, into sums per API key. Money comes from input token sums through spendOf
 * alone, so the figures share one rate. The remaining functions serve the request itself: its
 * headers, and the reading of a refused reply.
 */
#include "providers/typesafe/TypeSafeUsagePayloads.h"

#include "base/Utf8.h"
#include "core/ProviderMeter.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::typesafe::TypeSafeUsagePayloads {

namespace {

using core::ProviderMeter;

// A JSON number that is a whole number within 64 bits; 2^63 and beyond do not fit.
std::optional<qint64> typeSafeWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range test comes before the cast, since casting a double outside the qint64 range is
    // undefined behaviour. 3.0 passes, 3.5 fails, and -2^63 passes because it fits exactly.
    if (!std::isfinite(number) || std::trunc(number) != number || number >= 9223372036854775808.0 ||
        number < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// Absent and null both mean no text and leave the flag alone; another type lowers it. The flag is
// never raised here, so several calls can share one and a later good field cannot hide an earlier
// bad one.
std::optional<QString> typeSafeOptionalText(const QJsonObject& object, QLatin1StringView key,
                                            bool* ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        *ok = false;
        return std::nullopt;
    }
    return value.toString();
}

// A negative count adds nothing, so one such bucket cannot lower the sums of the others.
double positive(qint64 value)
{
    return value > 0 ? static_cast<double>(value) : 0.0;
}

// 2,500,000 input tokens give 2.5 * 0.042 = 0.105 dollars; output tokens do not enter the
// estimate.
double spendOf(double inputTokens)
{
    return inputTokens / 1'000'000.0 * kDollarsPerMillionInputTokens;
}

ProviderMeter typeSafeMeter(const char* id, const char* label, ProviderMeter::Kind kind,
                            double used, std::optional<qint64> fractionDigits = std::nullopt)
{
    ProviderMeter meter;
    meter.id = QString::fromLatin1(id);
    meter.label = QString::fromLatin1(label);
    meter.kind = kind;
    meter.used = used;
    meter.fractionDigits = fractionDigits;
    return meter;
}

// Doubles do not wrap when large counts are added; whole numbers stay exact up to 2^53.
struct TypeSafeSums {
    double requests = 0;
    double inputTokens = 0;
    double outputTokens = 0;

    void add(const Bucket& bucket)
    {
        requests += positive(bucket.requests);
        inputTokens += positive(bucket.inputTokens);
        outputTokens += positive(bucket.outputTokens);
    }
};

struct TypeSafeKeyGroup {
    // Points into the list passed to keyMeters, so a group must not outlive that list.
    const AccountUsage* usage = nullptr;
    QString keyID;
    std::optional<QString> firstName;
    TypeSafeSums sums;
};

// Gathers the buckets into groups by account and key, sorts the groups and makes one dollar meter
// of each. The account is part of the match, so equal key ids under two accounts stay apart.
QList<ProviderMeter> keyMeters(const QList<AccountUsage>& usages)
{
    QList<TypeSafeKeyGroup> groups;
    for (const AccountUsage& usage : usages) {
        for (const Bucket& bucket : usage.buckets) {
            // Buckets without a key id share one group per account under this name.
            const QString keyID = bucket.apiKeyId.value_or(QStringLiteral("account"));
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& known) {
                return known.usage->account.id == usage.account.id && known.keyID == keyID;
            });
            if (group == groups.end()) {
                groups.append(TypeSafeKeyGroup{&usage, keyID, bucket.apiKeyName, {}});
                // append may reallocate and invalidate the iterator, so it is taken again.
                group = groups.end() - 1;
            }
            group->sums.add(bucket);
        }
    }
    // A lone group would only repeat the totals.
    if (groups.size() < 2) {
        return {};
    }
    // Key names are ordered as the user's language orders words, not by code point.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(groups.begin(), groups.end(), [&collator](const auto& a, const auto& b) {
        const double createdA = a.usage->account.createdAt.secondsSince1970;
        const double createdB = b.usage->account.createdAt.secondsSince1970;
        // Older accounts come first and names decide only when the creation times are equal, as
        // they are within one account. A key without a name compares as empty text.
        if (createdA != createdB) {
            return createdA < createdB;
        }
        return collator.compare(a.firstName.value_or(QString()), b.firstName.value_or(QString())) <
               0;
    });
    QList<ProviderMeter> meters;
    for (const TypeSafeKeyGroup& group : groups) {
        const QString name = group.firstName.value_or(QString()).trimmed();
        QString label = name.isEmpty() ? QStringLiteral("API key") : name;
        // usages counts accounts, not keys. With two accounts labelled "Work" and "Home", a key
        // named "ci" in each becomes "Work · ci" and "Home · ci"; with one account the label stays
        // "ci".
        if (usages.size() >= 2) {
            label = group.usage->account.label + QStringLiteral(" · ") + label;
        }
        ProviderMeter meter;
        meter.id = QStringLiteral("key.") +
                   group.usage->account.id.toString(QUuid::WithoutBraces).toUpper() +
                   QLatin1Char('.') + group.keyID;
        meter.label = label;
        meter.kind = ProviderMeter::Kind::DollarValue;
        meter.used = spendOf(group.sums.inputTokens);
        meter.fractionDigits = 4;
        meter.text = ProviderMeter::formatCount(group.sums.inputTokens + group.sums.outputTokens) +
                     QStringLiteral(" tokens · ") +
                     ProviderMeter::formatCount(group.sums.requests) + QStringLiteral(" requests");
        meters.append(meter);
    }
    return meters;
}

} // namespace

std::optional<QList<Bucket>> decodeBuckets(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue list = document.object().value(QLatin1StringView("buckets"));
    if (!list.isArray()) {
        return std::nullopt;
    }
    QList<Bucket> buckets;
    for (const QJsonValue& entry : list.toArray()) {
        if (!entry.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = entry.toObject();
        const QJsonValue day = object.value(QLatin1StringView("day"));
        const std::optional<qint64> requests =
            typeSafeWholeNumber(object.value(QLatin1StringView("requests")));
        const std::optional<qint64> input =
            typeSafeWholeNumber(object.value(QLatin1StringView("inputTokens")));
        const std::optional<qint64> output =
            typeSafeWholeNumber(object.value(QLatin1StringView("outputTokens")));
        bool ok = day.isString() && requests && input && output;
        Bucket bucket;
        bucket.apiKeyId = typeSafeOptionalText(object, QLatin1StringView("apiKeyId"), &ok);
        bucket.apiKeyName = typeSafeOptionalText(object, QLatin1StringView("apiKeyName"), &ok);
        // One bad bucket rejects the whole reply, so the sums are never built from part of it. The
        // optionals below are read only once this test has shown that they hold values.
        if (!ok) {
            return std::nullopt;
        }
        bucket.day = day.toString();
        bucket.requests = *requests;
        bucket.inputTokens = *input;
        bucket.outputTokens = *output;
        buckets.append(bucket);
    }
    return buckets;
}

core::ProviderUsageSnapshot makeSnapshot(const QList<AccountUsage>& usages, base::Instant now)
{
    core::ProviderUsageSnapshot snapshot;
    QMap<QString, TypeSafeSums> byDay; // ordered by day text
    // The totals count every bucket the console returned; only the chart keeps to the last days.
    TypeSafeSums total;
    for (const AccountUsage& usage : usages) {
        for (const Bucket& bucket : usage.buckets) {
            byDay[bucket.day].add(bucket);
            total.add(bucket);
        }
    }
    // Without buckets the meters stay empty, which fetch reports as no usage yet.
    if (byDay.isEmpty()) {
        return snapshot;
    }
    QStringList latest = byDay.keys();
    // The keys come in ascending text order, so the last seven are the greatest. Ten days skip 10
    // - 7 = 3; four days give -3, which is raised to 0 and keeps them all.
    latest = latest.mid(std::max<qsizetype>(0, latest.size() - kDays));
    QList<core::ProviderDailyUsagePoint> points;
    for (const QString& day : latest) {
        const TypeSafeSums& sums = byDay.value(day);
        points.append(core::ProviderDailyUsagePoint{
            day, static_cast<qint64>(sums.requests), static_cast<qint64>(sums.inputTokens),
            static_cast<qint64>(sums.outputTokens), spendOf(sums.inputTokens)});
    }
    const double spend = spendOf(total.inputTokens);
    using Kind = ProviderMeter::Kind;
    snapshot.meters = {
        typeSafeMeter("spend.7d", "Estimated Spend (7d)", Kind::DollarValue, spend, 4),
        typeSafeMeter("tokens.7d", "Tokens (7d)", Kind::Count,
                      total.inputTokens + total.outputTokens),
        typeSafeMeter("requests.7d", "Requests (7d)", Kind::Count, total.requests),
        typeSafeMeter("input.7d", "Input Tokens", Kind::Count, total.inputTokens),
        typeSafeMeter("output.7d", "Output Tokens", Kind::Count, total.outputTokens),
    };
    // Guards the division, as the sum is zero when no bucket has a positive request count. A spend
    // of 0.105 over 50 requests gives 0.0021, so this meter asks for more digits than the total.
    if (total.requests > 0) {
        snapshot.meters.append(typeSafeMeter("averageCost.7d", "Estimated Cost / Request",
                                             Kind::DollarValue, spend / total.requests, 6));
    }
    snapshot.meters.append(keyMeters(usages));
    snapshot.plan = QStringLiteral("Jev / System One");
    snapshot.refreshedAt = now;
    // Names the first meter by its id, so the two texts have to change together.
    snapshot.menuBarMeterID = QStringLiteral("spend.7d");
    snapshot.dailyUsage = points;
    return snapshot;
}

std::optional<QString> errorSummary(const QByteArray& body)
{
    // If the cut breaks the JSON of a longer body, the result is nullopt, which fetch logs as a
    // dash.
    const QJsonDocument document = QJsonDocument::fromJson(body.left(2048));
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue value = object.contains(QLatin1StringView("code"))
                                 ? object.value(QLatin1StringView("code"))
                                 : object.value(QLatin1StringView("detail"));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString().left(80);
}

bool isCrossOriginRefusal(int status, const QByteArray& body)
{
    if (status != 403) {
        return false;
    }
    // The first 512 bytes may end inside a character.
    const std::optional<QString> text = base::strictUtf8(body.left(512), base::Utf8End::MayBeCut);
    return text && text->contains(QLatin1StringView("cross-origin"), Qt::CaseInsensitive);
}

// console has to be the base the request URL is built from, as it is in fetch, because Origin and
// the same-origin value both describe that host.
HeaderList browserHeaders(const QString& console)
{
    return {{QByteArrayLiteral("Sec-Fetch-Site"), QByteArrayLiteral("same-origin")},
            {QByteArrayLiteral("Sec-Fetch-Mode"), QByteArrayLiteral("cors")},
            {QByteArrayLiteral("Sec-Fetch-Dest"), QByteArrayLiteral("empty")},
            {QByteArrayLiteral("Origin"), console.toUtf8()}};
}

} // namespace quillmere::providers::typesafe::TypeSafeUsagePayloads
