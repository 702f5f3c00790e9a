/*
 * Builds a symbol and a title in a row, either as a bare layout for the caller to place or as the
 * first line of a new card panel. Both forms end the row in a stretch, so what a caller adds later
 * lands at the right edge.
 */
#include "ui/kit/SymbolHeader.h"

#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::kit {

QHBoxLayout* symbolHeaderRow(const QString& name, int side, const QColor& tint,
                             const QString& title, QFont::Weight weight, QWidget* parent)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(5);
    row->addWidget(system::symbolLabel(name, side, tint, parent));
    // A fixed colour read from the palette now; the SymbolTint form of textLabel() is the one that
    // follows a change of look.
    row->addWidget(textLabel(title, captionFont(weight),
                             parent->palette().color(QPalette::WindowText), parent));
    row->addStretch(1);
    return row;
}

// Only picks the demibold caption font and forwards, so the panel is built in one place.
CardPanel* symbolHeadedPanel(const QString& name, const QColor& tint, const QString& title,
                             const QString& objectName, QHBoxLayout*& header, QWidget* parent)
{
    return symbolHeadedPanel(name, tint, title, captionFont(QFont::DemiBold), objectName, header,
                             parent);
}

CardPanel* symbolHeadedPanel(const QString& name, const QColor& tint, const QString& title,
                             const QFont& titleFont, const QString& objectName,
                             QHBoxLayout*& header, QWidget* parent)
{
    auto* panel = new CardPanel(QString(), parent);
    panel->setObjectName(objectName);
    panel->contentLayout()->setSpacing(6);
    // Has no parent until addLayout() below gives it to the panel's content layout.
    header = new QHBoxLayout();
    header->setSpacing(5);
    auto* icon = new system::SymbolView(name, 11, system::SymbolTint::Primary, panel);
    icon->setColor(tint);
    header->addWidget(icon);
    QLabel* heading =
        textLabel(title, titleFont, panel->palette().color(QPalette::WindowText), panel);
    // The name lets code that holds only the panel find the title with findChild().
    heading->setObjectName(QStringLiteral("headerTitle"));
    header->addWidget(heading);
    header->addStretch(1);
    panel->contentLayout()->addLayout(header);
    return panel;
}

} // namespace quillmere::ui::kit
