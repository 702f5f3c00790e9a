/*
 * Holds the arithmetic, wording and JSON form of a spend window. The kind drives everything: it
 * picks the allowance that usedPercent divides by and the raw text that toJson writes and fromJson
 * maps back. The functions keep no state, and the current time comes in as an argument.
 */
#include "providers/opencode/OpenCodeGoWindow.h"

#include "base/Json.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::opencode {

namespace {

constexpr QLatin1StringView kGoKind{"kind"};
constexpr QLatin1StringView kGoSpend{"spend"};
constexpr QLatin1StringView kGoResetAt{"resetAt"};

} // namespace

QString toRaw(OpenCodeGoWindow::Kind kind)
{
    switch (kind) {
    case OpenCodeGoWindow::Kind::FiveHour:
        return QStringLiteral("fiveHour");
    case OpenCodeGoWindow::Kind::Weekly:
        return QStringLiteral("weekly");
    case OpenCodeGoWindow::Kind::Monthly:
        return QStringLiteral("monthly");
    }
    return {};
}

// Compares against toRaw, so the two directions cannot drift apart. A new kind must join this list
// as well as the switches, or its stored text is refused.
std::optional<OpenCodeGoWindow::Kind> goWindowKindFromRaw(QStringView raw)
{
    for (const OpenCodeGoWindow::Kind kind :
         {OpenCodeGoWindow::Kind::FiveHour, OpenCodeGoWindow::Kind::Weekly,
          OpenCodeGoWindow::Kind::Monthly}) {
        if (raw == toRaw(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

double OpenCodeGoWindow::dollarLimit(Kind kind)
{
    switch (kind) {
    case Kind::FiveHour:
        return 12.0;
    case Kind::Weekly:
        return 30.0;
    case Kind::Monthly:
        return 60.0;
    }
    // Reached only by a value outside the enum; being nonzero, it keeps the division in
    // usedPercent defined.
    return 12.0;
}

double OpenCodeGoWindow::windowLength(Kind kind)
{
    switch (kind) {
    case Kind::FiveHour:
        return 18000.0;
    case Kind::Weekly:
        return 604800.0;
    case Kind::Monthly:
        return 2592000.0;
    }
    return 18000.0;
}

double OpenCodeGoWindow::usedPercent() const
{
    // A five-hour spend of 1 dollar gives 1 / 12 × 100, rounded to 8.333333; 15 dollars gives 125,
    // capped to 100.
    const double share = spend / dollarLimit(kind) * 100.0;
    return std::min(std::round(share * 1'000'000.0) / 1'000'000.0, 100.0);
}

std::optional<QString> OpenCodeGoWindow::resetsInText(base::Instant now) const
{
    if (!resetAt) {
        return std::nullopt;
    }
    const double seconds = *resetAt - now;
    // Written negated so that a NaN difference also ends here.
    if (!(seconds > 0.0)) {
        return std::nullopt;
    }
    qint64 count = 0;
    char unit = 'm';
    if (seconds < 3600.0) {
        // The casts drop the fraction: 3599 s reads "59m", 3600 s "1h", and 30 s "0m".
        count = static_cast<qint64>(seconds / 60.0);
    } else if (seconds < 86400.0) {
        count = static_cast<qint64>(seconds / 3600.0);
        unit = 'h';
    } else {
        // The cap keeps a huge difference within qint64, where the cast would otherwise be
        // undefined.
        count = static_cast<qint64>(std::min(seconds / 86400.0, 1e15));
        unit = 'd';
    }
    return QStringLiteral("resets in ") + QString::number(count) + QLatin1Char(unit);
}

QJsonObject OpenCodeGoWindow::toJson() const
{
    QJsonObject json{{kGoKind, toRaw(kind)}, {kGoSpend, spend}};
    if (resetAt) {
        json.insert(kGoResetAt, resetAt->secondsSince2001());
    }
    return json;
}

std::optional<OpenCodeGoWindow> OpenCodeGoWindow::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    OpenCodeGoWindow window;
    const std::optional<Kind> kind = goWindowKindFromRaw(reader.requiredString(kGoKind));
    window.spend = reader.requiredDouble(kGoSpend);
    window.resetAt = reader.optionalInstant2001(kGoResetAt);
    // The reader is asked once, after all three fields. An unknown kind fails the whole window
    // instead of passing as the default FiveHour.
    if (!reader.ok() || !kind) {
        return std::nullopt;
    }
    window.kind = *kind;
    return window;
}

std::optional<OpenCodeGoWindow> OpenCodeGoWindow::mostUsed(const QList<OpenCodeGoWindow>& windows)
{
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    const OpenCodeGoWindow* best = &windows.front();
    for (const OpenCodeGoWindow& window : windows) {
        // Percentages are capped, so two windows past their limits tie at 100 and the earlier one
        // stays.
        if (window.usedPercent() > best->usedPercent()) {
            best = &window;
        }
    }
    return *best;
}

QString OpenCodeGoWindow::name(Kind kind)
{
    switch (kind) {
    case Kind::FiveHour:
        return QStringLiteral("5-hour");
    case Kind::Weekly:
        return QStringLiteral("Weekly");
    case Kind::Monthly:
        return QStringLiteral("Monthly");
    }
    return {};
}

} // namespace quillmere::providers::opencode
