#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace quillmere::ui::kit {

// One limit line of a compact card: the label (secondary), an optional amount (tertiary) and
// the percent text in `tint`, these two with their digits in cells, on one row, and under it a
// 6-point bar filled to `shownPercent` (clamped to 0...100) in `tint`. The block is named
// "overview.row.<id>" and its percent label "overview.percent". Main thread.
QWidget* usageLineBlock(const QString& id, const QString& label,
                        const std::optional<QString>& amount, const QString& percentText,
                        const QColor& tint, double shownPercent, QWidget* parent);

} // namespace quillmere::ui::kit
