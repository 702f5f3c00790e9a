#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QWidget;

namespace quillmere::ui::kit {

class CardPanel;

// A card's header row: the symbol `name`, `side` points square in `tint`, the title in the
// caption font of `weight`, then a stretch, 5 points apart; the caller may add more after. The
// labels are children of `parent`; the caller adds the row. Main thread.
QHBoxLayout* symbolHeaderRow(const QString& name, int side, const QColor& tint,
                             const QString& title, QFont::Weight weight, QWidget* parent);

// A card panel named `objectName`, lines 6 points apart, whose first line is the symbol `name`
// (11 points, in `tint`) and the demibold title; `header` receives that row to take more.
CardPanel* symbolHeadedPanel(const QString& name, const QColor& tint, const QString& title,
                             const QString& objectName, QHBoxLayout*& header, QWidget* parent);

// The same panel with the title in `titleFont`.
CardPanel* symbolHeadedPanel(const QString& name, const QColor& tint, const QString& title,
                             const QFont& titleFont, const QString& objectName,
                             QHBoxLayout*& header, QWidget* parent);

} // namespace quillmere::ui::kit
