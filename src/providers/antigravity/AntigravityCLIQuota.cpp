/*
 * Turns the JSON reply of a command into quota rows ready to show. parseReply() finds the groups
 * through findGroups(), makes one row of each usable bucket and sorts the rows by use. slug()
 * supplies an id where a bucket has none, and windowLength() reads a length in seconds out of its
 * wording. A bucket that is disabled or has no usable fraction is skipped, while a reply that
 * yields no row at all gives nullopt.
 */
#include "providers/antigravity/AntigravityCLIQuota.h"

#include "base/Json.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::antigravity::AntigravityCLIQuota {
namespace {

constexpr QStringView kAgyLabelJoin = u" \u00B7 ";

// Missing and non-string values both come back empty, so callers need only test isEmpty().
QString agyString(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<base::Instant> agyResetTime(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    // Internet date-times only, with or without a fraction; a bare date is no reset.
    if (!text.contains(u'T')) {
        return std::nullopt;
    }
    return base::Instant::fromIso8601(text);
}

} // namespace

// "Gemini 2.5 Pro" gives "gemini-2-5-pro". An empty piece is never added, so a run of separators
// makes one "-" and none appears at either end.
QString slug(const QString& text, const QString& fallback)
{
    QStringList pieces;
    QString piece;
    for (const QChar character : text.toLower()) {
        if (character.isLetterOrNumber()) {
            piece.append(character);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty()) {
        pieces.append(piece);
    }
    return pieces.isEmpty() ? fallback : pieces.join(u'-');
}

std::optional<QJsonArray> findGroups(const QJsonObject& object, int depth)
{
    // An object's own "groups" is tried before anything inside it. The search then goes depth
    // first in key order, so a match deep in one value is taken before a shallower one in a later
    // value.
    if (std::optional<QJsonArray> groups =
            base::json::objectArray(object.value(QLatin1StringView("groups")))) {
        return groups;
    }
    if (depth < 1) {
        return std::nullopt;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        std::optional<QJsonObject> inner;
        if (value.isObject()) {
            inner = value.toObject();
        } else if (value.isString() && value.toString().startsWith(u'{')) {
            // Text that starts with "{" but does not parse is passed over, and the search goes on
            // with the next value. Opening such a text uses up a level of `depth`, just as a plain
            // object does.
            QJsonParseError error;
            const QJsonDocument document =
                QJsonDocument::fromJson(value.toString().toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && document.isObject()) {
                inner = document.object();
            }
        }
        if (inner) {
            if (std::optional<QJsonArray> found = findGroups(*inner, depth - 1)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> windowLength(const QString& phrase)
{
    const QString text = phrase.toLower();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Named periods carry no digits, so the amount pattern below would miss "Weekly" and "Daily".
    if (text.contains(QLatin1StringView("week"))) {
        return 604800.0;
    }
    if (text.contains(QLatin1StringView("daily"))) {
        return 86400.0;
    }
    static const QRegularExpression kFiveHours(QStringLiteral("\\bfive[\\s_-]*hours?\\b"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    if (kFiveHours.match(text).hasMatch()) {
        return 18000.0;
    }
    // The closing \b keeps a unit letter from matching the start of a longer word: "5 months" is
    // not read as 5 minutes.
    static const QRegularExpression kAmount(
        QStringLiteral("\\d+(\\.\\d+)?\\s*[-_]?\\s*"
                       "(hours?|hrs?|h|days?|d|weeks?|w|minutes?|mins?|m)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = kAmount.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString found = match.captured(0);
    qsizetype numberEnd = 0;
    while (numberEnd < found.size() && (found[numberEnd].isDigit() || found[numberEnd] == u'.')) {
        ++numberEnd;
    }
    bool ok = false;
    const double number = found.left(numberEnd).toDouble(&ok);
    if (!ok || !(number > 0)) {
        return std::nullopt;
    }
    qsizetype unitStart = numberEnd;
    while (unitStart < found.size() &&
           (found[unitStart].isDigit() || found[unitStart] == u'.' || found[unitStart] == u' ' ||
            found[unitStart] == u'-' || found[unitStart] == u'_' || found[unitStart].isSpace())) {
        ++unitStart;
    }
    if (unitStart >= found.size()) {
        return std::nullopt;
    }
    // The first letter settles the unit, as the pattern admits only units that begin with h, d, w
    // or m: "90 mins" gives 90 * 60 = 5400.
    switch (found[unitStart].unicode()) {
    case u'h':
        return number * 3600.0;
    case u'd':
        return number * 86400.0;
    case u'w':
        return number * 604800.0;
    case u'm':
        return number * 60.0;
    default:
        return std::nullopt;
    }
}

std::optional<QList<Row>> parseReply(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const std::optional<QJsonArray> groups = findGroups(document.object(), 3);
    if (!groups) {
        return std::nullopt;
    }
    // Cuts a closing "remaining" from bucket names, since a row reports the used share: "Weekly
    // remaining" becomes "Weekly".
    static const QRegularExpression kRemaining(QStringLiteral("\\s+remaining$"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QList<Row> rows;
    QSet<QString> used;
    for (const QJsonValue& groupValue : *groups) {
        const QJsonObject group = groupValue.toObject();
        const QString groupName = agyString(group, QLatin1StringView("name")).trimmed();
        const QJsonArray buckets =
            base::json::objectArray(group.value(QLatin1StringView("buckets")))
                .value_or(QJsonArray());
        for (const QJsonValue& bucketValue : buckets) {
            const QJsonObject bucket = bucketValue.toObject();
            const QJsonValue disabled = bucket.value(QLatin1StringView("disabled"));
            if (disabled.isBool() && disabled.toBool()) {
                continue;
            }
            const QJsonValue fraction = bucket.value(QLatin1StringView("remaining_fraction"));
            if (!fraction.isDouble() || !std::isfinite(fraction.toDouble())) {
                continue;
            }
            QString cleanName = agyString(bucket, QLatin1StringView("name"));
            cleanName.remove(kRemaining);
            cleanName = cleanName.trimmed();
            const QString window = agyString(bucket, QLatin1StringView("window"));
            QStringList labelParts;
            if (!groupName.isEmpty()) {
                labelParts.append(groupName);
            }
            // The label prefers the bucket's name, the id its window. Group "Pro" with name "Five
            // hour limit" and window "5h" gives the label "Pro · Five hour limit" and, without an
            // id of its own, the id "agy-pro-5h".
            const QString detail = cleanName.isEmpty() ? window : cleanName;
            if (!detail.isEmpty()) {
                labelParts.append(detail);
            }
            const QString labelText = labelParts.join(kAgyLabelJoin);
            const QString ownID = agyString(bucket, QLatin1StringView("id"));
            const QString base =
                !ownID.isEmpty() ? ownID
                                 : slug(groupName + u' ' + (window.isEmpty() ? cleanName : window),
                                        QStringLiteral("quota"));
            QString id = QStringLiteral("agy-") + base;
            // rows.size() is the number of rows already made, so a second row that repeats the
            // first one's id gets "-1" added.
            if (used.contains(id)) {
                id += u'-' + QString::number(rows.size());
            }
            used.insert(id);
            const double remaining = fraction.toDouble() * 100.0;
            Row row;
            row.id = id;
            row.label = labelText.isEmpty() ? base : labelText;
            // Clamps to the range 0 to 100: a fraction of 0.25 gives 75 used, 1.2 gives 0 and -0.1
            // gives 100.
            row.usedPercent = remaining >= 100.0 ? 0.0 : 100.0 - std::max(remaining, 0.0);
            row.resetTime = agyResetTime(bucket.value(QLatin1StringView("reset_time")));
            row.windowSeconds = windowLength(window);
            // The window field is the first choice; the name is tried when that field is empty or
            // has no known length.
            if (!row.windowSeconds) {
                row.windowSeconds = windowLength(cleanName);
            }
            rows.append(row);
        }
    }
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    // The sort must be stable to keep buckets with equal use in reply order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.usedPercent > b.usedPercent; });
    return rows;
}

} // namespace quillmere::providers::antigravity::AntigravityCLIQuota
