#pragma once

#include <QString>

#include <optional>

class QFrame;
class QHBoxLayout;
class QWidget;

namespace quillmere::ui::kit {

// One row of a provider's details card: the label (caption, secondary), a spacer, the value
// (caption, medium) and, when given, the detail (caption, tertiary). The
// labels are children of `parent`; the caller adds the returned layout.
QHBoxLayout* usageDetailRow(const QString& label, const QString& value,
                            const std::optional<QString>& detail, QWidget* parent);

// A thin line between groups of such rows, in the card border's colour.
QFrame* detailDivider(QWidget* parent);

} // namespace quillmere::ui::kit
