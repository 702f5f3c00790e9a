#include "providers/cursor/GrokBotPayloads.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace quillmere::providers::cursor::GrokBotPayloads {

namespace {

using Names = std::initializer_list<const char*>;

bool hasAny(const QJsonObject& object, Names names)
{
    for (const char* name : names) {
        if (object.contains(QLatin1StringView(name))) {
            return true;
        }
    }
    return false;
}

// Tabs and space separators (no-break and wide spaces too) trimmed, line ends kept.
QString trimmedGrokBotText(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// The whole of `text` as a number once its blanks are trimmed: a line end or other
// white space left at either end spoils it, though QString::toDouble would skip it.
std::optional<double> wholeNumber(const QString& text)
{
    const QString trimmed = trimmedGrokBotText(text);
    if (trimmed.isEmpty() || trimmed.front().isSpace() || trimmed.back().isSpace()) {
        return std::nullopt;
    }
    bool ok = false;
    const double parsed = trimmed.toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<base::Instant> secondsOrMilliseconds(double value)
{
    if (!std::isfinite(value) || value <= 0.0) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(value >= 1e11 ? value / 1000.0 : value);
}

} // namespace

std::optional<bool> flag(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    if (value.isString()) {
        const QString text = value.toString().toLower();
        if (text == QLatin1StringView("true") || text == QLatin1StringView("yes") ||
            text == QLatin1StringView("1")) {
            return true;
        }
        if (text == QLatin1StringView("false") || text == QLatin1StringView("no") ||
            text == QLatin1StringView("0")) {
            return false;
        }
    }
    return std::nullopt;
}

std::optional<double> number(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        return wholeNumber(value.toString());
    }
    return std::nullopt;
}

std::optional<base::Instant> instant(const QJsonValue& value)
{
    if (value.isObject()) {
        const std::optional<double> seconds =
            number(value.toObject().value(QLatin1StringView("seconds")));
        return seconds ? secondsOrMilliseconds(*seconds) : std::nullopt;
    }
    if (value.isString()) {
        const QString text = trimmedGrokBotText(value.toString());
        if (text.isEmpty()) {
            return std::nullopt;
        }
        if (const std::optional<double> parsed = wholeNumber(text)) {
            return secondsOrMilliseconds(*parsed);
        }
        return base::Instant::fromIso8601(text);
    }
    const std::optional<double> seconds = number(value);
    return seconds ? secondsOrMilliseconds(*seconds) : std::nullopt;
}

Verdict judge(const QJsonObject& reply)
{
    QJsonObject status = reply;
    for (const char* member : {"usageStatus", "sandUsageStatus", "status", "result", "data"}) {
        const QJsonValue candidate = reply.value(QLatin1StringView(member));
        if (candidate.isObject() &&
            hasAny(candidate.toObject(),
                   {"usagePercent", "usedPercent", "percentUsed", "nextResetTimestampUtc"})) {
            status = candidate.toObject();
            break;
        }
    }
    const auto first = [&status]<typename T>(Names names,
                                             std::optional<T> (*read)(const QJsonValue&)) {
        for (const char* name : names) {
            if (std::optional<T> found = read(status.value(QLatin1StringView(name)))) {
                return found;
            }
        }
        return std::optional<T>();
    };
    if (!first({"hasGrokBotAccess", "hasAccess", "isEnabled", "enabled"}, &flag).value_or(true)) {
        return Verdict{Verdict::Kind::noAllowance, {}};
    }
    const std::optional<double> allowance =
        first({"includedUsage", "weeklyIncludedUsage", "allowance", "limit"}, &number);
    if (allowance && *allowance <= 0.0) {
        return Verdict{Verdict::Kind::noAllowance, {}};
    }
    const std::optional<double> percent =
        first({"usagePercent", "usedPercent", "percentUsed"}, &number);
    if (!percent || !std::isfinite(*percent)) {
        return Verdict{};
    }
    UsageStatus usage;
    usage.usedPercent = std::max(*percent, 0.0);
    usage.resetsAt = first({"nextResetTimestampUtc", "nextResetTimestamp", "resetsAt"}, &instant);
    return Verdict{Verdict::Kind::usage, usage};
}

} // namespace quillmere::providers::cursor::GrokBotPayloads
