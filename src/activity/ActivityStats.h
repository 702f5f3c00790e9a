#pragma once

#include "activity/ActivityScore.h"
#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/ActivityDay.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::activity {

// The figures of a list of activity days: active days, streaks, the busiest weekday, the tools
// and one ranking period's summary. Day keys are local dates in `calendar` (the user's by
// default); a key that is not a date is skipped wherever a date is needed. Lists may come in
// any order. Pure functions; any thread.
class ActivityStats {
public:
    struct PeriodStats {
        QString period; // the ranking period key as passed in
        qint64 activeDays = 0;
        qint64 longestStreak = 0;
        qint64 currentStreak = 0;
        qint64 depthBp = 0;     // 0…10000
        QString sessionsBucket; // one of sessionBucketLabel()'s labels, never the count
        QList<ActivityScore::ProviderStats> providers; // active tools, by identifier

        bool operator==(const PeriodStats&) const = default;
    };
    using ToolCount = QPair<QString, qint64>;

    static qint64 activeDays(const QList<ActivityDay>& days);
    static qint64 longestStreak(const QList<ActivityDay>& days,
                                const base::Calendar& calendar = base::Calendar());
    // Counts back from the latest active day while it lies at most one day before `todayKey`.
    static qint64 currentStreak(const QList<ActivityDay>& days, const QString& todayKey,
                                const base::Calendar& calendar = base::Calendar());
    // The days whose local date overlaps the period, with a day of slack on either side;
    // empty for an invalid key.
    static QList<ActivityDay> daysInPeriod(QStringView periodKey, const QList<ActivityDay>& days,
                                           base::Instant now,
                                           const base::Calendar& calendar = base::Calendar());
    static std::optional<PeriodStats>
    periodStats(const QString& periodKey, const QList<ActivityDay>& days, base::Instant now,
                const base::Calendar& calendar = base::Calendar());
    // (tool, active days), most days first, equal counts by identifier.
    static QList<ToolCount> toolRanking(const QList<ActivityDay>& days);
    // 1 = Sunday … 7 = Saturday, by summed intensity; of equal totals the earliest in that
    // order wins. nullopt when no active day has a readable key.
    static std::optional<int> busiestWeekday(const QList<ActivityDay>& days,
                                             const base::Calendar& calendar = base::Calendar());
    // "yyyy-MM" of the earliest active day key.
    static std::optional<QString> firstActiveMonth(const QList<ActivityDay>& days);
    // "0", "1-4", … "80-159", "160+".
    static QString sessionBucketLabel(qint64 sessions);
};

} // namespace quillmere::activity
