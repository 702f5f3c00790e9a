/*
 * Shows plain text that can be selected but not edited, in a view as tall as its content, so only
 * long lines scroll. Both size hints take their height from fittedHeight(). Whatever can change
 * that height, be it the document, the scroll bar's range or the widget's size, calls
 * updateGeometry() so that the layout asks for the hints again.
 */
#include "ui/kit/CodeText.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace quillmere::ui::kit {

CodeText::CodeText(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fixed vertically, so the layout keeps to the height from sizeHint(); the width takes what is
    // offered.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    // Bound to the layout object of the present document; replacing the document would leave this
    // connection behind.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
}

void CodeText::setCode(const QString& code)
{
    // Setting the same text again would lose the reader's selection and scroll position.
    if (code != toPlainText()) {
        setPlainText(code);
    }
}

int CodeText::fittedHeight() const
{
    const int text = static_cast<int>(std::ceil(document()->size().height()));
    const QScrollBar* bar = horizontalScrollBar();
    // A line too long for the width scrolls: its bar takes room under the text.
    const int barHeight = bar->maximum() > 0 ? bar->sizeHint().height() : 0;
    // With 47.2 of text, a bar 14 high and no frame this is 48 + 14 + 0 = 62.
    return text + barHeight + 2 * frameWidth();
}

QSize CodeText::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), fittedHeight()};
}

QSize CodeText::minimumSizeHint() const
{
    // Eight wide letters are enough, since longer lines can scroll.
    return {fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMM")), fittedHeight()};
}

void CodeText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateGeometry();
}

} // namespace quillmere::ui::kit
