#pragma once

#include <QChar>
#include <QString>

#include <optional>

namespace quillmere::ui::menubar {

// A segment text split into its metric letter ("S" of "S: 2h 5m") and the rest.
struct MetricSplit {
    std::optional<QChar> letter;
    QString rest;

    bool operator==(const MetricSplit&) const = default;
};

// "S: 2h 5m" → {S, "2h 5m"}: a letter, a colon, then the rest trimmed of spaces and tabs; any
// other text is returned whole without a letter.
MetricSplit splitMetricPrefix(const QString& text);
// "12h" with unit 'h' → 12; nullopt unless the part is digits followed by the unit.
std::optional<int> parseUnitNumber(const QString& part, QChar unit);
// "3d 4h" → "3d", "5h 20m" → "5h" (but "1h 30m" stays), with an optional leading letter kept.
QString shortCountdown(const QString& text);
// "45m" → "0:45", "2h 5m" → "2:05"; other texts unchanged.
QString countdownText(const QString& text);
// What the menu bar shows for a segment text, by the metric-label and short-countdown settings.
QString segmentDisplayText(const QString& text, bool showMetricLabels, bool shortCountdowns);

} // namespace quillmere::ui::menubar
