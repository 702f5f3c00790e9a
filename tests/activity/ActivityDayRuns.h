#pragma once

#include "history/ActivityDay.h"

#include <QDate>
#include <QList>
#include <QStringList>

namespace quillmere::activity {

// `count` consecutive days ending on `last`, oldest first, each with a full-strength signal
// (three sessions) of every tool in `tools`.
inline QList<ActivityDay> activeDayRun(QDate last, int count,
                                       const QStringList& tools = {QStringLiteral("claude")})
{
    QList<ActivityDay> days;
    for (int i = count - 1; i >= 0; --i) {
        ActivityDay day{last.addDays(-i).toString(Qt::ISODate), {}};
        for (const QString& tool : tools) {
            day.providers.insert(tool, {3, 0.0, 0, ProviderDaySignal::Confidence::Strong});
        }
        days.append(day);
    }
    return days;
}

} // namespace quillmere::activity
