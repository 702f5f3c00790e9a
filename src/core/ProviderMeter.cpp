/*
 * Codes a provider's meter to JSON and back, strips figures too large to be real, and turns the
 * rest into display texts. The money and count texts pass their figures through isReadableFigure
 * before formatting, so infinite or huge values never reach the number formatter. An unreadable
 * `used` shows as a dash in the money and count texts, while an unreadable limit is treated as no
 * limit.
 */
#include "core/ProviderMeter.h"

#include "base/FixedDecimals.h"
#include "base/Json.h"
#include "base/NumberTexts.h"

#include <QLocale>

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace quillmere::core {
namespace {

// Both toRaw and meterKindFromRaw search this table, so the two directions cannot drift apart. The
// names end up in stored JSON: once one is changed, meters written under the old name no longer
// parse. A new kind needs an entry here and a larger array size.
constexpr std::array<std::pair<ProviderMeter::Kind, const char*>, 5> kKinds{{
    {ProviderMeter::Kind::Percent, "percent"},
    {ProviderMeter::Kind::Count, "count"},
    {ProviderMeter::Kind::Dollars, "dollars"},
    {ProviderMeter::Kind::DollarValue, "dollarValue"},
    {ProviderMeter::Kind::Text, "text"},
}};

int digitsOf(const std::optional<qint64>& fractionDigits)
{
    // A provider's absurd digit count must not ask the formatter for gigabytes.
    constexpr qint64 kMaxDigits = 20;
    // The minimum is taken in 64 bits before narrowing, so a huge count cannot wrap into some
    // other int: unset gives 2, 6 stays 6, 4000000000 gives 20.
    return static_cast<int>(std::min(fractionDigits.value_or(2), kMaxDigits));
}

} // namespace

QString toRaw(ProviderMeter::Kind kind)
{
    for (const auto& [value, raw] : kKinds) {
        if (value == kind) {
            return QString::fromLatin1(raw);
        }
    }
    return {};
}

std::optional<ProviderMeter::Kind> meterKindFromRaw(QStringView raw)
{
    for (const auto& [value, text] : kKinds) {
        // The match is exact, case included: "percent" is found, "Percent" is not.
        if (raw == QLatin1StringView(text)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QJsonObject> ProviderMeter::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(QLatin1StringView("id"), id);
    writer.set(QLatin1StringView("label"), label);
    writer.set(QLatin1StringView("kind"), toRaw(kind));
    writer.set(QLatin1StringView("used"), used);
    writer.setOptional(QLatin1StringView("currencySymbol"), currencySymbol);
    writer.setOptional(QLatin1StringView("fractionDigits"), fractionDigits);
    writer.setOptional(QLatin1StringView("limit"), limit);
    if (resetAt) {
        writer.setInstant2001(QLatin1StringView("resetAt"), *resetAt);
    }
    writer.setOptional(QLatin1StringView("text"), text);
    writer.setOptional(QLatin1StringView("textColorHex"), textColorHex);
    writer.setOptional(QLatin1StringView("unit"), unit);
    writer.setOptional(QLatin1StringView("regenerates"), regenerates);
    writer.setOptional(QLatin1StringView("windowSeconds"), windowSeconds);
    writer.setOptional(QLatin1StringView("continuesPastLimit"), continuesPastLimit);
    // The setters report nothing themselves; a value that could not be written shows up only here,
    // so the object must not be taken before this check.
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

std::optional<ProviderMeter> ProviderMeter::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ProviderMeter meter;
    meter.id = reader.requiredString(QLatin1StringView("id"));
    meter.label = reader.requiredString(QLatin1StringView("label"));
    const QString kindText = reader.requiredString(QLatin1StringView("kind"));
    meter.used = reader.requiredDouble(QLatin1StringView("used"));
    meter.currencySymbol = reader.optionalString(QLatin1StringView("currencySymbol"));
    meter.fractionDigits = reader.optionalInteger(QLatin1StringView("fractionDigits"));
    meter.limit = reader.optionalDouble(QLatin1StringView("limit"));
    meter.resetAt = reader.optionalInstant2001(QLatin1StringView("resetAt"));
    meter.text = reader.optionalString(QLatin1StringView("text"));
    meter.textColorHex = reader.optionalString(QLatin1StringView("textColorHex"));
    meter.unit = reader.optionalString(QLatin1StringView("unit"));
    meter.regenerates = reader.optionalBool(QLatin1StringView("regenerates"));
    meter.windowSeconds = reader.optionalDouble(QLatin1StringView("windowSeconds"));
    meter.continuesPastLimit = reader.optionalBool(QLatin1StringView("continuesPastLimit"));
    const std::optional<Kind> kindValue = meterKindFromRaw(kindText);
    // The reader vouches only that "kind" is a text. An unknown name such as "ratio" passes the
    // reader and is refused by the lookup.
    if (!reader.ok() || !kindValue) {
        return std::nullopt;
    }
    meter.kind = *kindValue;
    return meter;
}

std::optional<QString> ProviderMeter::resetCountdownText(base::Instant now) const
{
    // A reset exactly at `now` counts as past, so the formatter gets only spans above zero.
    if (!resetAt || !(*resetAt > now)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*resetAt - now);
}

bool ProviderMeter::isReadableFigure(double value)
{
    // Not a number fails isfinite; the bound itself, 1e15 or -1e15, still passes.
    return std::isfinite(value) && std::fabs(value) <= kLargestFigure;
}

bool ProviderMeter::isAbsurdFigure(double value)
{
    // Not the plain opposite of isReadableFigure: not a number is false in both, because a
    // comparison with it is false.
    return std::isinf(value) || std::fabs(value) > kLargestFigure;
}

std::optional<ProviderMeter> ProviderMeter::withoutAbsurdFigures() const
{
    ProviderMeter meter = *this;
    // `used` is what the other kinds show, so without it nothing is left to keep. A text meter
    // shows its text instead and survives with 0.
    if (isAbsurdFigure(used)) {
        if (kind != Kind::Text) {
            return std::nullopt;
        }
        meter.used = 0.0;
    }
    // The pointers go to the copy's fields, so this meter stays unchanged. A limit of 2e15 becomes
    // unset, and countText() then shows the count alone.
    for (std::optional<double>* figure : {&meter.limit, &meter.windowSeconds}) {
        if (*figure && isAbsurdFigure(**figure)) {
            figure->reset();
        }
    }
    return meter;
}

QString ProviderMeter::unreadableText()
{
    return QStringLiteral("\u2014");
}

QString ProviderMeter::moneyText() const
{
    // This must come before the readability check: not a number would fail that check and show as
    // a dash instead of 0. A `used` of -3 gives "$0.00" with the default symbol and digits.
    const double amount = (std::isnan(used) || used < 0) ? 0.0 : used;
    if (!isReadableFigure(amount)) {
        return unreadableText();
    }
    return currencySymbol.value_or(QStringLiteral("$")) +
           base::fixedDecimals(amount, digitsOf(fractionDigits));
}

std::optional<QString> ProviderMeter::limitMoneyText() const
{
    // Written as !(x > 0) rather than x <= 0 so that a limit that is not a number is refused too.
    if (!limit || !(*limit > 0) || !isReadableFigure(*limit)) {
        return std::nullopt;
    }
    return currencySymbol.value_or(QStringLiteral("$")) +
           base::fixedDecimals(*limit, digitsOf(fractionDigits));
}

std::optional<QString> ProviderMeter::dollarsLeftText() const
{
    if (kind != Kind::Percent || !limit || !(*limit > 0) || !isReadableFigure(*limit) ||
        !isReadableFigure(used)) {
        return std::nullopt;
    }
    // `used` is a percentage of the limit. With a limit of 20 and 35 used, 20 - 35 * 20 / 100
    // leaves 13, shown as "$13.00". At 120 used the sum is -4, which the maximum holds at 0.
    const double left = std::max(0.0, *limit - used * *limit / 100.0);
    return currencySymbol.value_or(QStringLiteral("$")) + base::fixedDecimals(left, 2);
}

QString ProviderMeter::countText() const
{
    // Without a usable limit the unit is left out as well: "1,234", not "1,234 requests". With
    // one, an unreadable `used` still shows beside it, as a dash before the slash.
    if (!limit || !(*limit > 0) || !isReadableFigure(*limit)) {
        return formatCount(used);
    }
    QString result = formatCount(used) + QStringLiteral(" / ") + formatCount(*limit);
    if (unit) {
        result += QLatin1Char(' ') + *unit;
    }
    return result;
}

std::optional<QString> ProviderMeter::figureNote() const
{
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added.
    switch (kind) {
    case Kind::Count:
    case Kind::Dollars:
    case Kind::DollarValue:
        break;
    case Kind::Percent:
    case Kind::Text:
        return std::nullopt;
    }
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

QString ProviderMeter::formatCount(double value)
{
    // This guard must stay ahead of the cast below: converting not a number, or a value beyond 64
    // bits, to an integer is undefined behaviour. Anything up to 1e15 fits easily.
    if (!isReadableFigure(value)) {
        return unreadableText();
    }
    // nearbyint follows the default rounding mode: halves go to the even neighbour.
    return QLocale().toString(static_cast<qlonglong>(std::nearbyint(value)));
}

} // namespace quillmere::core
