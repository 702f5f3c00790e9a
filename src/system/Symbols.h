#pragma once

#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QIcon;
class QLabel;
class QPainter;
class QPixmap;
class QRectF;
class QStyle;

namespace quillmere::system {

// Our symbols: SVG drawings in resources/icons/symbols, found by name (the names the views
// were designed with, "power", "square.grid.2x2") through the one table
// resources/icons/symbols.json. Nothing is drawn from a font, whose glyphs a desktop may lack.
// A function that takes a symbol name carries "symbol" in its own name, so a test can find
// every name the sources use and check it against the table. Main thread.

// The resource path of the drawing for `name`, or std::nullopt when the table lacks it.
std::optional<QString> symbolFile(const QString& name);
// Every name in the table.
QStringList symbolNames();
// Draws `name` into `frame` as a template: its shape in `tint`. An unknown name draws nothing.
void paintSymbol(QPainter& painter, const QRectF& frame, const QString& name, const QColor& tint);
// `name` in `tint`, `side` points square, sharp at `devicePixelRatio`, its drawing moved
// `nudge` points down inside the square (negative: up).
QPixmap symbolPixmap(const QString& name, int side, const QColor& tint, qreal devicePixelRatio,
                     double nudge = 0.0);

// An icon of `drawn` whose disabled form `style` greys against `palette`, the palette of the
// window it shows in: Qt would grey it against the application's, the desktop's look.
QIcon iconAgainst(const QPixmap& drawn, const QPalette& palette, const QStyle& style);

// A label showing `name` in `tint`, `side` points square, centred across the label's width; a
// child of `parent`, sharp at its pixel ratio.
QLabel* symbolLabel(const QString& name, int side, const QColor& tint, QWidget* parent);

// Which colour of the palette a symbol takes.
enum class SymbolTint {
    Primary,   // the window text
    Secondary, // the cards' secondary text
    Tertiary,  // the cards' tertiary text
};
// The palette's colour for `tint`: the window text, at 60 % for secondary text and 40 % for
// tertiary text.
QColor tintColor(const QPalette& palette, SymbolTint tint);

// A symbol as a widget, `side` points square, in a colour of its palette (so it follows light
// and dark) or in a fixed colour.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& name, int side, SymbolTint tint, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    SymbolTint tint() const { return m_tint; }
    void setSymbol(const QString& name);
    // A fixed colour instead of the palette's.
    void setColor(const QColor& color);
    const std::optional<QColor>& color() const { return m_color; }
    // Room above the symbol, in points, for it to rise into; the view grows by as much.
    void setHeadroom(int points);
    // Draws the symbol `points` higher, at most its headroom.
    void setLift(double points);
    double lift() const { return m_lift; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    const SymbolTint m_tint;
    std::optional<QColor> m_color;
    int m_headroom = 0;
    double m_lift = 0.0;
};

// A flat button that shows a symbol (and optionally a text after it), tinted from its window's
// palette as it is drawn, so it follows a new look even where a style sheet keeps the button's
// own palette.
class SymbolButton : public QPushButton {
    Q_OBJECT

public:
    SymbolButton(const QString& name, int side, SymbolTint tint, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setSymbol(const QString& name);
    // A fixed colour instead of the palette's.
    void setColor(const QColor& color);
    // Moves the symbol `points` down inside its square (negative: up), where a drawing's weight
    // sits off its centre.
    void setNudge(double points);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint() const;
    void retint();

    QString m_name;
    const int m_side;
    const SymbolTint m_tint;
    std::optional<QColor> m_color;
    double m_nudge = 0.0;
    QColor m_tinted;     // the colour the icon was last drawn in
    QPalette m_tintedOn; // the window's palette then, which its disabled form is drawn against
};

} // namespace quillmere::system
