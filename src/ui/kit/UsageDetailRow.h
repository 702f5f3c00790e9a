#pragma once

#include <QList>
#include <QString>

#include <optional>

class QFrame;
class QHBoxLayout;
class QWidget;

namespace quillmere::ui::kit {

// One row of a provider's details card: the label (caption, secondary), a spacer, the value
// (caption, medium) and, when given, the detail (caption, tertiary), these two with their digits
// in cells. The labels are children of `parent`; the caller adds the returned layout.
QHBoxLayout* usageDetailRow(const QString& label, const QString& value,
                            const std::optional<QString>& detail, QWidget* parent);

// A thin line between groups of such rows, in the card border's colour.
QFrame* detailDivider(QWidget* parent);

// One row of a details card; a divider goes before a row that asks for one.
struct UsageDetail {
    QString label;
    QString value;
    std::optional<QString> detail;
    bool dividerBefore = false;

    bool operator==(const UsageDetail&) const = default;
};

// A details card named `objectName`: `rows` 6 points apart, a child of `parent`.
QWidget* usageDetailsPanel(const QString& objectName, const QList<UsageDetail>& rows,
                           QWidget* parent);

} // namespace quillmere::ui::kit
