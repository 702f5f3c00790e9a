#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::core {

// One gauge of a provider reading. Identity is `id`; a provider that shows several accounts
// puts the account id and a "." in front of the plain id ("acct-2.weekly").
struct ProviderMeter {
    enum class Kind {
        Percent,
        Count,
        Dollars,
        DollarValue,
        Text,
    };

    QString id;
    QString label;
    Kind kind = Kind::Percent;
    double used = 0.0; // percent (may pass 100), count, or money, by kind
    std::optional<QString> currencySymbol;
    std::optional<qint64> fractionDigits;
    std::optional<double> limit;
    std::optional<base::Instant> resetAt;
    std::optional<QString> text;
    std::optional<QString> textColorHex;
    std::optional<QString> unit;
    std::optional<bool> regenerates;
    std::optional<double> windowSeconds;
    std::optional<bool> continuesPastLimit;

    bool operator==(const ProviderMeter&) const = default;

    // Past a quadrillion of anything a figure is a server's fault, not a reading.
    static constexpr double kLargestFigure = 1e15;
    // A finite number no further from 0 than kLargestFigure.
    static bool isReadableFigure(double value);
    // Infinite, or further from 0 than kLargestFigure: a figure no server can mean. Not a number
    // is not absurd: it reads as 0, as a negative one does.
    static bool isAbsurdFigure(double value);
    // The meter without its absurd figures: an absurd limit or window length becomes unknown,
    // and a text meter's absurd `used` (which it never shows) 0; nullopt when the figure the
    // meter shows, `used`, is absurd.
    std::optional<ProviderMeter> withoutAbsurdFigures() const;
    // What a text shows for a figure that cannot be read: "—".
    static QString unreadableText();

    // Instants as seconds since 2001-01-01 (the cache files' coding); absent optionals omitted.
    // nullopt when a value cannot be written (a number that is not finite).
    std::optional<QJsonObject> toJson() const;
    // nullopt when "id", "label", "kind" or "used" is missing, a value has the wrong type, or
    // "kind" is not one of the raw values.
    static std::optional<ProviderMeter> fromJson(const QJsonObject& json);

    // Time from `now` until `resetAt` ("42m", "3h 5m", "2d 4h"); nullopt when the reset is
    // unknown or not in the future.
    std::optional<QString> resetCountdownText(base::Instant now) const;
    // `used` as money; negative or not a number shows as 0, infinite or past kLargestFigure as
    // unreadableText().
    QString moneyText() const;
    // `limit` as money; nullopt unless the limit is above 0 and can be read.
    std::optional<QString> limitMoneyText() const;
    // Money left on a percent meter with a positive limit, always two fraction digits; nullopt
    // when a figure cannot be read.
    std::optional<QString> dollarsLeftText() const;
    // "1,234", or "1,234 / 5,000 requests" with a positive limit that can be read.
    QString countText() const;
    // The text a count or an amount carries about itself ("Leaves out items in EUR"): read
    // without it, the figure claims more than it holds, so every surface that shows the figure
    // shows it too. nullopt for percent and text meters and for an empty text.
    std::optional<QString> figureNote() const;
    // A whole count in the user's locale, halves rounded to even; unreadableText() for a value
    // that cannot be read.
    static QString formatCount(double value);
};

QString toRaw(ProviderMeter::Kind kind);
std::optional<ProviderMeter::Kind> meterKindFromRaw(QStringView raw);

} // namespace quillmere::core
