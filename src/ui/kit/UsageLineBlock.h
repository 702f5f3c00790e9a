#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace quillmere::ui::kit {

// One limit line of a compact card: the label (secondary), an optional amount (tertiary) and
// the percent text in `tint`, these two with their digits in cells, on one row, and under it a
// 6-point bar filled to `shownPercent` (clamped to 0...100) in `tint`. The block is named
// "overview.row.<id>" and its percent label "overview.percent". Main thread.
QWidget* usageLineBlock(const QString& id, const QString& label,
                        const std::optional<QString>& amount, const QString& percentText,
                        const QColor& tint, double shownPercent, QWidget* parent);

// The single value line a compact card shows instead of limit lines: the label (secondary),
// then at the trailing edge the value in semibold with its digits in cells. A `note` (what the
// value leaves out) has no room on the line: a small info mark (named "valueNote") follows the
// value, and the note is the line's tool tip and accessible description. Main thread.
QWidget* valueLine(const QString& label, const QString& value, const std::optional<QString>& note,
                   QWidget* parent);
// A figure's note where a card lists its figures row by row, set under the figure's row:
// caption 2 in the secondary colour at the trailing edge, wrapped, the provider's text shown
// as written, never as markup. Named "meterNote". Main thread.
QLabel* figureNoteLabel(const QString& note, QWidget* parent);

} // namespace quillmere::ui::kit
