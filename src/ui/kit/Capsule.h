#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace quillmere::ui::kit {

// A short text on a capsule: the text in `font` and `textColor`, `horizontal` points of room
// left and right of it and `vertical` above and below, on a capsule filled with `fill`. Never
// wider than its text asks. Main thread.
class CapsuleBadge : public QWidget {
    Q_OBJECT

public:
    CapsuleBadge(QString text, QFont font, QColor textColor, QColor fill, double horizontal,
                 double vertical, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const QColor& textColor() const { return m_textColor; }
    const QColor& fillColor() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_text;
    const QFont m_font;
    const QColor m_textColor;
    const QColor m_fill;
    const double m_horizontal;
    const double m_vertical;
};

// A plain button drawn as a capsule in `tint`: the symbol `name` (9 points) and the text in the
// medium caption-2 font, 4 points apart, 10 points of room left and right and 5 above and
// below, on the tint at 12 % opacity. Main thread.
class SymbolCapsuleButton : public QPushButton {
    Q_OBJECT

public:
    SymbolCapsuleButton(const QString& symbolName, const QString& text, QColor tint,
                        QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbol; }
    const QColor& tint() const { return m_tint; }
    QColor fillColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_symbol;
    const QColor m_tint;
};

} // namespace quillmere::ui::kit
