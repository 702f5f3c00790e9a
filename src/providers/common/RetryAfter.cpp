#include "providers/common/RetryAfter.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillmere::providers {

namespace {

std::optional<double> decimalSeconds(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    // from_chars takes a minus sign but not a plus sign.
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
        if (bytes.startsWith('-') || bytes.startsWith('+')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const char* const end = bytes.constData() + bytes.size();
    const auto [rest, error] = std::from_chars(bytes.constData(), end, value);
    if (error != std::errc() || rest != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<base::Instant> httpDate(const QString& text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT": the zone is always GMT in an HTTP date.
    static const QString kZone = QStringLiteral(" GMT");
    if (!text.endsWith(kZone)) {
        return std::nullopt;
    }
    QDateTime date = QLocale::c().toDateTime(text.chopped(kZone.size()),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    date.setTimeZone(QTimeZone::utc());
    return base::Instant::fromDateTime(date);
}

} // namespace

std::optional<double> parseRetryAfter(const std::optional<QString>& value, base::Instant now)
{
    if (!value) {
        return std::nullopt;
    }
    const QString text = value->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (const std::optional<double> seconds = decimalSeconds(text)) {
        return seconds;
    }
    if (const std::optional<base::Instant> date = httpDate(text)) {
        return *date - now;
    }
    return std::nullopt;
}

double rateLimitBackoffDelay(const std::optional<QString>& value, int attempt, base::Instant now)
{
    const std::optional<double> requested = parseRetryAfter(value, now);
    if (requested && (*requested >= 60.0 || attempt < 2)) {
        return std::clamp(*requested, 60.0, 3600.0);
    }
    const int exponent = std::min(std::max(attempt - 1, 0), 20);
    return std::min(300.0 * std::pow(2.0, exponent), 1800.0);
}

} // namespace quillmere::providers
