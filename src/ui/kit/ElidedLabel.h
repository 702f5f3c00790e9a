#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QString>

#include <utility>

class QWidget;

namespace quillmere::ui::kit {

// A one-line label that gives way: it takes whatever its row leaves, ending the text in "…"
// (or leaving out its middle), and shows it whole in its tool tip. Its row asks nothing for it,
// so a long text never widens a column. text() stays the whole text. Main thread.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // As wide as the whole text; a row that leaves less cuts it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Before the text is cut, its font may shrink to `scale` (0.8: 80 %) of its size to fit.
    void setMinimumScale(double scale);
    // Sets the digits in cells of one width (tabular figures), so a changing number holds still.
    void setMonospacedDigits(bool monospaced);
    bool hasMonospacedDigits() const { return m_monospacedDigits; }
    // The text as drawn at the current width, and the font it is drawn in.
    QString shownText() const;
    QFont shownFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double textWidth(const QFont& font) const;

    const Qt::TextElideMode m_mode;
    double m_minimumScale = 1.0;
    bool m_monospacedDigits = false;
};

// One piece of a RunsLabel's line: its text in the label's font at `weight`, in `color`.
struct TextRun {
    QString text;
    QFont::Weight weight = QFont::Normal;
    QColor color;
};

// A one-line text made of runs of one font at different weights and colours ("Automation used
// about" plain, "10%" bold), which gives way as a whole: it asks for its whole width, shrinks
// every run alike down to its minimum scale where its row leaves less, then ends in "…" at its
// tail. It has no tool tip of its own, so its row's shows over it. Main thread.
class RunsLabel : public QWidget {
    Q_OBJECT

public:
    RunsLabel(QList<TextRun> runs, const QFont& font, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As ElidedLabel's: the font may shrink to `scale` of its size before the text is cut.
    void setMinimumScale(double scale);
    void setMonospacedDigits(bool monospaced);
    bool hasMonospacedDigits() const { return m_monospacedDigits; }
    // Asks its row for at least its width at the minimum scale, so it shrinks but is never cut:
    // for a figure the reader cannot do without.
    void setNeverCut(bool neverCut);
    // The runs' texts joined: the whole line.
    QString text() const;
    // The line as drawn at the current width, and the size its font is drawn at.
    QString shownText() const;
    double shownPointSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The runs as drawn at the current width, each in its font.
    QList<std::pair<TextRun, QFont>> shownRuns() const;
    QFont runFont(const QFont& base, const TextRun& run) const;
    double width(const QFont& base, const QString& text) const;
    double lineWidth(const QFont& base) const;

    const QList<TextRun> m_runs;
    double m_minimumScale = 1.0;
    bool m_monospacedDigits = false;
    bool m_neverCut = false;
};

// A one-line text in `font` and `color` that ends in "…" where its place is too narrow.
ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent);
// A one-line text in `font` and `color` whose digits stand in cells of one width, so a number
// that changes keeps its width: it asks for its whole text and is cut at its tail only where its
// row leaves less. It has no tool tip of its own, so its row's shows over it.
ElidedLabel* tabularTextLabel(const QString& text, const QFont& font, const QColor& color,
                              QWidget* parent);
// The same in the colour of the window's text, which follows the window's look.
ElidedLabel* tabularTextLabel(const QString& text, const QFont& font, QWidget* parent);

} // namespace quillmere::ui::kit
