#pragma once

#include <QColor>
#include <QObject>

class QPalette;
class QWidget;

namespace quillmere::ui::kit {

// Marks the selected item of a row of choices (tabs, account pills) with a soft rounded fill
// behind its content: the window text colour at 0.12 in the dark look, 0.07 in the light one.
// Unselected items carry it too, with no fill, so a new selection changes only the fill. The
// fill is taken from the palette around the item (kit::surroundingPalette) each time it is
// drawn, so it follows a change of look.
// Owned by the item it is applied to. Main thread.
class SelectionPillModifier : public QObject {
    Q_OBJECT

public:
    // Makes `item` flat (no frame, no background of its own) and draws the pill behind it.
    static SelectionPillModifier* apply(QWidget& item, bool isSelected, double cornerRadius = 8.0);

    // The fill for `palette`; transparent when not selected.
    static QColor fill(bool isSelected, const QPalette& palette);

    bool isSelected() const { return m_isSelected; }
    double cornerRadius() const { return m_cornerRadius; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SelectionPillModifier(QWidget& item, bool isSelected, double cornerRadius);

    const bool m_isSelected;
    const double m_cornerRadius;
};

} // namespace quillmere::ui::kit
