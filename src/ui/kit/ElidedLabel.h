#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QWidget;

namespace quillmere::ui::kit {

// A one-line label that gives way: it takes whatever its row leaves, ending the text in "…"
// (or leaving out its middle), and shows it whole in its tool tip. Its row asks nothing for it,
// so a long text never widens a column. text() stays the whole text. Main thread.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Qt::TextElideMode m_mode;
};

// A one-line text in `font` and `color` that ends in "…" where its place is too narrow.
ElidedLabel* elidedTextLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent);

} // namespace quillmere::ui::kit
