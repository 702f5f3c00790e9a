#pragma once

#include "core/PopoverCard.h"
#include "ui/kit/Spring.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace quillmere::ui::popover {

// The card editor that replaces a tool's stack in edit mode: one fixed-height row per card in
// stored order (hidden and unavailable cards too) with a drag handle, the title, a note and a
// switch, and "Reset to default" while the layout differs from the standard one. Every change is
// handed out at once as the new stored text. The dragged row is lifted (a little larger, with a
// shadow); the other rows slide out of its way and it settles into its slot when let go. Tinted
// with the shown account's tag colour (kit::providerAccent), else the desktop's accent.
// Main thread.
class PopoverCardEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr double kRowHeight = 36.0;
    static constexpr double kRowGap = 6.0;
    static constexpr double kStep = kRowHeight + kRowGap;
    // The lifted row: scaled about its centre, over a black shadow.
    static constexpr double kLiftScale = 1.02;
    static constexpr double kShadowOpacity = 0.18;
    static constexpr double kShadowRadius = 8.0;
    static constexpr double kShadowOffsetY = 3.0;
    // Rows sliding out of a dragged row's way, and the dragged row settling when let go.
    static constexpr kit::Spring kSlideSpring{0.14, 0.85};
    static constexpr kit::Spring kSettleSpring{0.16, 0.85};

    PopoverCardEditor(QList<core::PopoverCard> cards, QStringList standardIDs,
                      QWidget* parent = nullptr);

    // The stored text the rows show; does not emit.
    void setRaw(const QString& raw);
    const QString& raw() const { return m_raw; }
    // New cards (in their new stored order) and text, as the stack reads them after a change.
    // Rows keep their place on screen; a row still settling goes on to its slot. Does not emit.
    void setCards(QList<core::PopoverCard> cards, const QString& raw);

    // The height of the rows area for `count` cards.
    static double rowsHeight(qsizetype count);
    // The top of a dragged row: the pointer less the grab offset, kept within the rows.
    static double dragTop(double pointerY, double grabOffset, qsizetype count);
    // The slot a dragged row at `top` falls into: it moves on once its middle crosses over.
    static qsizetype dragSlot(double top, qsizetype count);

    // "One card with <partner>" when this card is shown as one with a visible partner.
    std::optional<QString> mergeNote(const core::PopoverCard& card) const;
    bool isCustomized() const;
    void resetToDefault();
    // Moves a card one place up (−1) or down (+1).
    void moveBy(const QString& id, int delta);
    void setShown(const QString& id, bool on);

    // Drag steps, driven by the rows' mouse events.
    void dragChanged(const QString& id, double startY, double pointerY);
    void dragEnded(const QString& id);
    // The rows' ids in their current on-screen order.
    QStringList shownOrder() const;
    // The account's tag colour, else the desktop's accent: it tints the switches and the
    // dragged row's handle.
    QColor accentColor() const;

Q_SIGNALS:
    void rawEdited(const QString& raw);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RowDrag {
        QString id;
        double grabOffset = 0.0;
        double top = 0.0;
    };

    void build();
    void fillRow(QWidget& row, const core::PopoverCard& card);
    // Moves every row to its offset, lifted while dragged: along `spring` when given, else at
    // once (a row on its way to that same place keeps going).
    void placeRows(std::optional<kit::Spring> spring = std::nullopt);
    double rowOffset(const QString& id) const;
    QStringList cardIDs() const;
    void write(const QString& raw);

    QList<core::PopoverCard> m_cards;
    const QStringList m_standardIDs;
    QString m_raw;
    std::optional<QStringList> m_dragOrder;
    std::optional<RowDrag> m_drag;
    std::optional<QPointF> m_pressAt; // where the pointer pressed a row, in the rows area
    std::optional<QColor> m_drawnAccent;
    QWidget* m_rows = nullptr;
    QWidget* m_reset = nullptr;
};

} // namespace quillmere::ui::popover
