#pragma once

#include "base/Instant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::history {

// How a day's usage is measured: the peaks of short windows, or the day's share of a long one.
enum class DailyUsageMeasurement { SessionWindows, QuotaContribution };

QString toRaw(DailyUsageMeasurement measurement);
std::optional<DailyUsageMeasurement> measurementFromRaw(const QString& raw);

// A continuous part of a day during which one computer kept sampling a quota window.
struct ObservedStretch {
    QString observer; // 8-character computer tag, or "legacy" for a made-up stretch
    base::Instant start;
    base::Instant end;
    double endPercent = 0.0;
    double contribution = 0.0;
    std::optional<double> beforeDrop; // highest percent seen just before the percent fell

    bool operator==(const ObservedStretch&) const = default;
    QJsonObject toJson() const;
    static std::optional<ObservedStretch> fromJson(const QJsonValue& json);
};

// A window reset before its scheduled time.
struct AdditionalUsageReset {
    base::Instant detectedAt;
    double previousPercent = 0.0;
    double newPercent = 0.0;
    double bankedPercent = 0.0;
    base::Instant previousResetAt;
    base::Instant nextResetAt;

    bool operator==(const AdditionalUsageReset&) const = default;
    // "<previous reset>-<next reset>" in whole seconds since 1970: one id, one reset.
    QString id() const;
    QJsonObject toJson() const;
    static std::optional<AdditionalUsageReset> fromJson(const QJsonValue& json);
};

// The weekly window's final reading, on the day that window ended.
struct EndedWeekReading {
    double percent = 0.0;
    base::Instant readAt;

    bool operator==(const EndedWeekReading&) const = default;
    QJsonObject toJson() const;
    static std::optional<EndedWeekReading> fromJson(const QJsonValue& json);
};

// One calendar day of one account. Times are written as seconds since 2001-01-01.
struct DailyUsageEntry {
    QString date; // "yyyy-MM-dd", local day
    DailyUsageMeasurement measurement = DailyUsageMeasurement::SessionWindows;
    double peakPercent = 0.0;
    int sessionCount = 0;
    double completedUsage = 0.0;
    std::optional<base::Instant> windowResetAt;
    std::optional<double> lastPercent;
    std::optional<base::Instant> lastSampleAt;
    QList<AdditionalUsageReset> additionalResets;
    bool isReconstructedActivity = false;
    QList<ObservedStretch> stretches;
    std::optional<EndedWeekReading> endedWeek;

    bool operator==(const DailyUsageEntry&) const = default;

    double dayTotal() const { return completedUsage + peakPercent; }
    // The day total rounded, a half away from zero, and "%" ("13%" for 12.5, "0%" for 0.04);
    // "<1%" from 0.05 to below 0.5, where rounding alone would say "0%".
    QString usageLabel() const;
    // "<date>|<measurement>": one entry per key after a merge.
    QString entryKey() const;
    // The weekly window's reading at `at` as this day proves it, from `base` known before it.
    std::optional<EndedWeekReading> weekReading(base::Instant at, double base) const;

    QJsonObject toJson() const;
    static std::optional<DailyUsageEntry> fromJson(const QJsonValue& json);
    // All or nothing: one bad entry gives std::nullopt.
    static std::optional<QList<DailyUsageEntry>> listFromJson(const QByteArray& bytes);
    // The entries that decode, skipping bad ones (counted in `dropped`); std::nullopt when
    // the bytes are not a JSON array at all.
    static std::optional<QList<DailyUsageEntry>> listFromJsonKeepingGood(const QByteArray& bytes,
                                                                         int& dropped);
    // Compact JSON; std::nullopt when a number is not finite (JSON cannot hold it).
    static std::optional<QByteArray> listToJson(const QList<DailyUsageEntry>& entries);
};

} // namespace quillmere::history
