#pragma once

#include <QString>

#include <optional>

namespace quillmere::widgets {

// The short window label ("5h", "Week", "Month", "Day") and window length that a gauge of a
// tool described by gauges gets when it is published as a usage window.
struct UsageWindowLabel {
    QString label;
    std::optional<double> durationSeconds; // absent when the name names no known window

    bool operator==(const UsageWindowLabel&) const = default;

    // Classifies by the gauge's identifier and name, case-insensitively; a name that names no
    // window keeps its first six characters as the label. Pure; never fails.
    static UsageWindowLabel classify(const QString& meterId, const QString& meterName);
};

} // namespace quillmere::widgets
