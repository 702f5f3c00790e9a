/*
 * Builds the rows of a details card from plain strings. The panel function walks its list in
 * order, asks for a divider where a row wants one, and stacks each row's layout in the card's
 * content layout. Colours are read from the parent's palette during the build, so the parent must
 * not be null.
 */
#include "ui/kit/UsageDetailRow.h"

#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::kit {

QHBoxLayout* usageDetailRow(const QString& label, const QString& value,
                            const std::optional<QString>& detail, QWidget* parent)
{
    const QPalette& pal = parent->palette();
    // Created without a parent, so it has no owner until the caller adds it to a layout.
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    QLabel* name = textLabel(label, captionFont(), secondaryText(pal), parent);
    name->setObjectName(QStringLiteral("detailLabel"));
    row->addWidget(name);
    row->addStretch(1);
    QLabel* shown = tabularTextLabel(value, captionFont(QFont::Medium),
                                     pal.color(QPalette::WindowText), parent);
    shown->setObjectName(QStringLiteral("detailValue"));
    row->addWidget(shown);
    if (detail) {
        QLabel* extra = tabularTextLabel(*detail, captionFont(), tertiaryText(pal), parent);
        extra->setObjectName(QStringLiteral("detailExtra"));
        row->addWidget(extra);
    }
    return row;
}

QFrame* detailDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // HexArgb keeps the border colour's alpha, which the default name() would drop. The string is
    // fixed here and does not follow later palette changes.
    divider->setStyleSheet(
        QStringLiteral("color: %1").arg(cardBorder(parent->palette()).name(QColor::HexArgb)));
    return divider;
}

QWidget* usageDetailsPanel(const QString& objectName, const QList<UsageDetail>& rows,
                           QWidget* parent)
{
    auto* panel = new CardPanel(QString(), parent);
    panel->setObjectName(objectName);
    panel->contentLayout()->setSpacing(6);
    for (const UsageDetail& row : rows) {
        // The first row is not special: if it asks for a divider, the line tops the card.
        if (row.dividerBefore) {
            panel->contentLayout()->addWidget(detailDivider(panel));
        }
        panel->contentLayout()->addLayout(usageDetailRow(row.label, row.value, row.detail, panel));
    }
    return panel;
}

} // namespace quillmere::ui::kit
