#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::providers::opencode {

// One spend window of an OpenCode Go subscription. A plain value; its identity in a list is
// its kind (every producer puts at most one window of a kind into a list).
struct OpenCodeGoWindow {
    enum class Kind { FiveHour, Weekly, Monthly };

    Kind kind = Kind::FiveHour;
    double spend = 0.0; // dollars spent in the window
    std::optional<base::Instant> resetAt;

    bool operator==(const OpenCodeGoWindow&) const = default;

    // The kind's allowance in dollars (12, 30, 60) and length in seconds (5 h, 7 d, 30 d).
    static double dollarLimit(Kind kind);
    static double windowLength(Kind kind);

    // Spend over the kind's allowance × 100, rounded half away from zero to six decimals,
    // capped at 100 (no lower bound).
    double usedPercent() const;
    // "resets in 42m", "resets in 3h", "resets in 6d"; nullopt without a future reset.
    std::optional<QString> resetsInText(base::Instant now) const;

    // Instants as seconds since 2001-01-01; an absent reset leaves its key out.
    QJsonObject toJson() const;
    static std::optional<OpenCodeGoWindow> fromJson(const QJsonObject& json);

    // "5-hour", "Weekly", "Monthly": the kind as the card and the notices name it.
    static QString name(Kind kind);

    // The window closest to its limit; the first of equals. nullopt for an empty list.
    static std::optional<OpenCodeGoWindow> mostUsed(const QList<OpenCodeGoWindow>& windows);
};

QString toRaw(OpenCodeGoWindow::Kind kind);
std::optional<OpenCodeGoWindow::Kind> goWindowKindFromRaw(QStringView raw);

} // namespace quillmere::providers::opencode
