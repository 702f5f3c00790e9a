#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetAutomation.h"
#include "widgets/contract/WidgetDailyColumns.h"
#include "widgets/contract/WidgetFiveHourUsual.h"
#include "widgets/contract/WidgetInfoCard.h"
#include "widgets/contract/WidgetPastWeeks.h"
#include "widgets/contract/WidgetTokenTable.h"
#include "widgets/contract/WidgetTopSessions.h"
#include "widgets/contract/WidgetWeekVsUsual.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// The optional extra card sections of one tool account's dashboard, carried only in the copy of
// the payload sent to the phone and the user's other computers. Plain values compared field by
// field; strict decoding, so one malformed section fails the whole extras record.

// The pace forecast line of a limit card.
struct WidgetCardForecast {
    std::optional<QString> line;
    std::optional<QString> pendingLine; // while under 10 % of the window has elapsed
    bool willExceed = false;
    bool isUnder = false; // projection below 75 %
    std::optional<double> projectedPercent;
    double elapsedPercent = 0.0;

    bool operator==(const WidgetCardForecast&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetCardForecast> fromJson(const QJsonObject& json);
};

// One limit card; its identity is `id`, a card identifier unique within the extras' limits.
struct WidgetLimitCard {
    QString id; // "fiveHourSession", "meter.<id>", ...
    QString title;
    QString icon;
    double usedPercent = 0.0;
    QString resetText;
    std::optional<base::Instant> resetAt;
    std::optional<QString> rateDeltaText;
    std::optional<QString> rateColor; // "green", "orange", "red" or "gray"
    std::optional<QString> burnRateETA;
    std::optional<qint64> dangerLevel;
    bool isIdle = false;
    std::optional<QString> detailText;
    std::optional<QString> noteText;
    bool regenerates = false;
    std::optional<WidgetCardForecast> forecast;
    std::optional<double> elapsedPercent;
    std::optional<double> precisePercent;

    bool operator==(const WidgetLimitCard&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetLimitCard> fromJson(const QJsonObject& json);
};

// One product's share of this week's usage, in percent rounded to one decimal.
struct WidgetBreakdownRow {
    QString name;
    double share = 0.0;
    std::optional<double> limitShare;

    bool operator==(const WidgetBreakdownRow&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetBreakdownRow> fromJson(const QJsonObject& json);
};

// This month's Hermes Agent tokens and cost billed to the account's provider.
struct WidgetHermes {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cache = 0;
    double cost = 0.0; // US dollars
    qint64 tokens = 0;

    bool operator==(const WidgetHermes&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetHermes> fromJson(const QJsonObject& json);
};

// Every section is optional, so `{}` is a valid extras object.
struct WidgetCardExtras {
    std::optional<QList<QString>> cardOrder; // card identifiers in popover order
    std::optional<QString> resetDisplayMode; // "timeLeft", "resetPoint" or "both"
    std::optional<QList<WidgetLimitCard>> limits;
    std::optional<QList<WidgetBreakdownRow>> breakdown;
    std::optional<QString> usageRateLabel;
    std::optional<WidgetWeekVsUsual> weekVsUsual;
    std::optional<WidgetPastWeeks> pastWeeks;
    std::optional<WidgetFiveHourUsual> fiveHourUsual;
    std::optional<WidgetDailyColumns> daily;
    std::optional<WidgetTokenTable> tokens;
    std::optional<WidgetTopSessions> topSessions;
    std::optional<QList<WidgetInfoCard>> infoCards;
    std::optional<WidgetAutomation> automation;
    std::optional<WidgetHermes> hermes;

    bool operator==(const WidgetCardExtras&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetCardExtras> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetCardForecast& value, size_t seed = 0);
size_t qHash(const WidgetLimitCard& card, size_t seed = 0);
size_t qHash(const WidgetBreakdownRow& row, size_t seed = 0);
size_t qHash(const WidgetHermes& hermes, size_t seed = 0);
size_t qHash(const WidgetCardExtras& extras, size_t seed = 0);

} // namespace quillmere::widgets
