/*
 * Turns tool keys, colours, durations, counts and names into the links and short texts the widgets
 * show. Input that cannot be used leads to a fallback, such as the app's own link or a neutral
 * grey, or to an absent value, rather than to an error. The only lasting data are two constant
 * function-local statics, built on first use, so calls do not affect each other.
 */
#include "widgets/extension/WidgetTexts.h"

#include "base/NumberTexts.h"

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::extension {

QUrl toolURL(const std::optional<QString>& key)
{
    if (!key || key->isEmpty()) {
        return openAppURL();
    }
    QUrl url;
    url.setScheme(QStringLiteral("quillmere"));
    url.setHost(QStringLiteral("tool"));
    // A URL with a host needs a path that starts with a slash, or it is invalid. Setting the path
    // as a component also keeps a "?" or "#" in the key from starting a query or fragment.
    url.setPath(QLatin1Char('/') + *key);
    return url.isValid() ? url : openAppURL();
}

const QUrl& openAppURL()
{
    static const QUrl url(QStringLiteral("quillmere://open"));
    return url;
}

// The comparison is exact, so a longer key such as "codex:work" gets the grey fallback, not
// codex's colour. The digits carry no "#", which hexColor() accepts.
QString brandColorHex(const QString& toolID)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> kColors[] = {
        {QLatin1StringView("claude"), QLatin1StringView("D97757")},
        {QLatin1StringView("codex"), QLatin1StringView("10A37F")},
        {QLatin1StringView("cursor"), QLatin1StringView("00B2FF")},
        {QLatin1StringView("copilot"), QLatin1StringView("6E40C9")},
        {QLatin1StringView("gemini"), QLatin1StringView("4285F4")},
        {QLatin1StringView("antigravity"), QLatin1StringView("34A853")},
        {QLatin1StringView("opencode"), QLatin1StringView("FF8A4C")},
    };
    for (const auto& [tool, hex] : kColors) {
        if (toolID == tool) {
            return hex;
        }
    }
    return QStringLiteral("6B7280");
}

std::optional<QColor> hexColor(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#'))) {
        hex.remove(0, 1);
    }
    // Digits only: the number reader would also take "0x", a sign or a blank.
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // With exactly six hex digits assured here, the conversion below cannot fail or overflow, so
    // its result needs no check.
    if (hex.size() != 6 || !std::all_of(hex.cbegin(), hex.cend(), isHexDigit)) {
        return std::nullopt;
    }
    const uint value = hex.toUInt(nullptr, 16);
    // Two digits per channel, red highest: "D97757" gives 0xD9, 0x77, 0x57, that is 217, 119, 87.
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QString clampedPercentText(double value)
{
    // NaN has to be caught first: clamp() would pass it on, and converting it to int is undefined.
    // Infinity ends at 999, and 99.9 reads "99%".
    const double limited = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 999.0);
    return QString::number(static_cast<int>(limited)) + QLatin1Char('%');
}

QString hoursMinutesText(double seconds)
{
    // The seconds round before the minutes are cut: 59.5 s reads "0:01".
    const qint64 minutes = roundedWhole(seconds) / 60;
    if (minutes < 1) {
        return QStringLiteral("now");
    }
    // Minutes are padded to two digits, hours are not, and days are not split off: 90000 s reads
    // "25:00".
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString relativeAgeText(base::Instant now, base::Instant updatedAt)
{
    const double age = now - updatedAt;
    // Written as a negated comparison so that an age that is not a number also reads "now".
    if (!(age >= 60.0)) {
        return QStringLiteral("now");
    }
    if (age < 3600.0) {
        return QString::number(truncatedWhole(age / 60.0)) + QStringLiteral("m ago");
    }
    // Hours are the largest unit, so two days read "48h ago". Cutting keeps 3599 s at "59m ago";
    // one second later it is "1h ago".
    return QString::number(truncatedWhole(age / 3600.0)) + QStringLiteral("h ago");
}

QString updatedAgoText(base::Instant now, const std::optional<base::Instant>& date)
{
    if (!date) {
        return QStringLiteral("\u2014");
    }
    // A reading stamped a little ahead of this computer's clock is simply new.
    const double age = std::max(now - *date, 0.0);
    // Unlike relativeAgeText(), the first minute is counted in seconds here: 12.9 s reads "12s
    // ago".
    if (age < 60.0) {
        return QString::number(truncatedWhole(age)) + QStringLiteral("s ago");
    }
    if (age < 3600.0) {
        return QString::number(truncatedWhole(age / 60.0)) + QStringLiteral("m ago");
    }
    return QString::number(truncatedWhole(age / 3600.0)) + QStringLiteral("h ago");
}

QString tokenCountText(qint64 tokens)
{
    return formatTokenCount(tokens);
}

QString costText(double dollars)
{
    return formatCompactDollars(dollars);
}

QString shortModelName(QString name)
{
    // remove() takes out the text wherever it occurs, not only at the ends. The name was passed by
    // value, so the caller's string is unchanged.
    name.remove(QStringLiteral("claude-"));
    name.remove(QStringLiteral("codex-"));
    name.remove(QStringLiteral("-latest"));
    return name;
}

} // namespace quillmere::widgets::extension
