/*
 * Turns provider snapshots and usage history into the small records that widgets and dashboards
 * carry. Each list is cut to a fixed maximum: meters keep the first ones, daily lists the last
 * ones. Where a snapshot has no meters or no daily usage the result is nullopt rather than an
 * empty list. Percents worked out here are held within 0 to 100.
 */
#include "widgets/publisher/MeterRecords.h"

#include "core/ProviderMeter.h"
#include "core/ProviderUsageSnapshot.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistory.h"

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::publisher {

namespace {

constexpr qsizetype kMaxMeters = 12;
constexpr qsizetype kMaxDailyValues = 14;
constexpr qsizetype kMaxDailyEntries = 30;

double clampedPercent(double value)
{
    // Tested first because std::clamp would hand a NaN straight back.
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::clamp(value, 0.0, 100.0);
}

std::optional<double> shareOfLimit(const core::ProviderMeter& meter)
{
    // Written as a negated comparison so that a NaN limit is refused along with zero and negative
    // ones, before the division.
    if (!meter.limit || !(*meter.limit > 0.0)) {
        return std::nullopt;
    }
    // 30 used of 40 gives 75; 50 of 40 would be 125 and is held at 100.
    return clampedPercent(meter.used / *meter.limit * 100.0);
}

} // namespace

WidgetMeter widgetMeter(const core::ProviderMeter& meter, const std::optional<QString>& headlineID)
{
    using Kind = core::ProviderMeter::Kind;
    WidgetMeter record;
    record.id = meter.id;
    record.label = meter.label;
    record.kind = core::toRaw(meter.kind);
    record.resetAt = meter.resetAt;
    record.regenerates = meter.regenerates;
    // With no headline id no meter is marked.
    record.isHeadline = headlineID && *headlineID == meter.id;
    // A text meter shows its text as the value, so repeating it as the note is avoided.
    record.note = meter.kind == Kind::Text ? std::nullopt : meter.text;
    switch (meter.kind) {
    case Kind::Percent: {
        const double percent = clampedPercent(meter.used);
        // The shown text is cut, not rounded, while the record keeps the fraction: 99.9 reads
        // "99%" and only a full 100 reads "100%".
        record.valueText = QString::number(static_cast<qint64>(percent)) + QLatin1Char('%');
        record.percent = percent;
        break;
    }
    case Kind::Count:
        record.valueText = meter.countText();
        record.percent = shareOfLimit(meter);
        break;
    case Kind::Dollars: {
        const std::optional<QString> limit = meter.limitMoneyText();
        // The limit is appended only when the meter can give a text for it; otherwise the amount
        // stands alone.
        record.valueText =
            limit ? meter.moneyText() + QStringLiteral(" / ") + *limit : meter.moneyText();
        record.percent = shareOfLimit(meter);
        break;
    }
    // A plain amount has no limit to measure against, so percent is left as the record's default.
    case Kind::DollarValue:
        record.valueText = meter.moneyText();
        break;
    case Kind::Text:
        record.valueText = meter.text.value_or(QString());
        break;
    }
    return record;
}

std::optional<QList<WidgetMeter>> widgetMeters(const core::ProviderUsageSnapshot& snapshot,
                                               const QString& headlineID)
{
    if (snapshot.meters.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QString> headline;
    // An id given by the caller wins even if no meter carries it; then none is marked, and the
    // menu-bar meter is not tried.
    if (!headlineID.isEmpty()) {
        headline = headlineID;
    } else if (const std::optional<core::ProviderMeter> meter = snapshot.menuBarMeter()) {
        headline = meter->id;
    }
    QList<WidgetMeter> meters;
    // QList::first(n) must not be asked for more than the list holds, hence the minimum. A
    // headline beyond the twelfth meter is cut off with the rest.
    for (const core::ProviderMeter& meter :
         snapshot.meters.first(std::min(kMaxMeters, snapshot.meters.size()))) {
        meters.append(widgetMeter(meter, headline));
    }
    return meters;
}

std::optional<QList<WidgetDailyValue>> dailyValues(const core::ProviderUsageSnapshot& snapshot)
{
    if (!snapshot.dailyUsage || snapshot.dailyUsage->isEmpty()) {
        return std::nullopt;
    }
    QList<core::ProviderDailyUsagePoint> points = *snapshot.dailyUsage;
    // Days are compared by their own order, and the sort must come before the cut, since last()
    // takes the tail. With 20 points the first 6 after sorting are dropped.
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.day < b.day; });
    QList<WidgetDailyValue> values;
    for (const core::ProviderDailyUsagePoint& point :
         points.last(std::min(kMaxDailyValues, points.size()))) {
        values.append({point.day, point.estimatedSpendUSD, point.requests,
                       point.inputTokens + point.outputTokens});
    }
    return values;
}

QList<WidgetDailyEntry> lastMonthEntries(const history::DailyUsageHistory& history,
                                         base::Instant now)
{
    constexpr int kDashboardDays = 30;
    // The history picks the days by its displayed measurement; dailyEntries then applies its own
    // limit of 30 entries.
    return dailyEntries(history::DailyUsageHistory::lastDays(kDashboardDays, history.entries,
                                                             history.displayedMeasurement, now));
}

QList<WidgetDailyEntry> dailyEntries(const QList<history::DailyUsageEntry>& entries)
{
    QList<WidgetDailyEntry> result;
    // Entries are not sorted here: the last ones are kept in the order given, so the caller must
    // pass the newest at the end.
    for (const history::DailyUsageEntry& entry :
         entries.last(std::min(kMaxDailyEntries, entries.size()))) {
        // Completed usage of 150 with a peak of 40 gives a day total of 190.
        result.append({entry.date, entry.peakPercent, entry.sessionCount,
                       entry.completedUsage + entry.peakPercent});
    }
    return result;
}

} // namespace quillmere::widgets::publisher
