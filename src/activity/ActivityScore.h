#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quillmere::activity {

// Rates one ranking period's activity from 0 to 1000 out of consistency, depth, sustain and
// diversity, and names the tools used seriously. Pure functions; any thread.
class ActivityScore {
public:
    static constexpr qint64 kMinimumEffectiveDays = 3;
    static constexpr qint64 kSustainDays = 21;
    static constexpr qint64 kMinimumToolDays = 3;
    static constexpr qint64 kMinimumToolQuality = 150;

    // One tool in one period.
    struct ProviderStats {
        QString toolID;
        qint64 activeDays = 0;
        qint64 depthBp = 0; // summed signal weights over the effective days, 0…10000

        bool operator==(const ProviderStats&) const = default;
    };

    // Each 0…1.
    struct Components {
        double consistency = 0.0;
        double depth = 0.0;
        double sustain = 0.0;
        double diversity = 0.0;

        bool operator==(const Components&) const = default;
    };

    struct Result {
        qint64 score = 0; // 0…1000
        Components components;
        QStringList qualifyingProviders; // in the order of the tool list given

        bool operator==(const Result&) const = default;
    };

    // The days elapsed in the period at `now`, at least 3; 3 for an invalid key.
    static qint64 effectiveDays(QStringView periodKey, base::Instant now);
    static Result compute(qint64 activeDays, qint64 longestStreak, qint64 depthBp,
                          const QList<ProviderStats>& providers, QStringView periodKey,
                          base::Instant now);
};

} // namespace quillmere::activity
