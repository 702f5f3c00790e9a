#pragma once

#include "insights/ClaudeAutomation.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::insights::ClaudeAutomation {

// One calendar day of the summary's period.
struct DayColumn {
    base::Instant date; // start of the day
    double automatedCost = 0.0;
    double humanCost = 0.0;
    bool isFuture = false; // begins after the start of today

    bool operator==(const DayColumn&) const = default;
};

// The automations of one label over the period; `key` is the smallest of their template keys.
struct TopAutomation {
    QString key;
    QString label;
    double cost = 0.0;
    qint64 runs = 0;
    DayCosts costByDay; // only days with an entry

    bool operator==(const TopAutomation&) const = default;
};

// Automated against user-started Claude Code work over one period, in US dollars at API
// prices: totals, sessions, one column per day and the costliest automations.
struct Summary {
    double automatedCost = 0.0;
    double humanCost = 0.0;
    qint64 automatedSessions = 0;
    qint64 humanSessions = 0;
    double elapsedDays = 1.0; // days of the period so far, at least 1
    QList<DayColumn> columns; // oldest first, at most 9
    QList<TopAutomation> top; // costliest first, at most 8
    double otherCost = 0.0;   // automated cost beyond `top`
    qint64 otherCount = 0;    // automations beyond `top`

    bool operator==(const Summary&) const = default;

    // The period from `from` to `to` (seven days when absent), counted up to `now`; nullopt
    // when the period holds no automated cost. Pure; any thread.
    static std::optional<Summary> make(const DayMap& days, const TemplateMap& templates,
                                       base::Instant from, std::optional<base::Instant> to,
                                       base::Instant now, const base::Calendar& calendar);
};

} // namespace quillmere::insights::ClaudeAutomation
