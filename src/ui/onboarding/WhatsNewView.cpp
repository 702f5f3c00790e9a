/*
 * Lays out the release notes at a fixed width: a header, a scrolling body of notes and a footer
 * with the dismiss button, with a divider on either side of the body. The constructor builds it
 * all once, and makeHeader and makeNotes collect the labels in secondary colour in m_secondary as
 * they go, with the dividers kept in m_dividers. applyColors paints both lists, so it runs after
 * everything is built and again on each palette change. A click on the button and the Return and
 * Enter shortcuts all end in the same onDismiss call.
 */
#include "ui/onboarding/WhatsNewView.h"

#include "ui/kit/CardStyle.h"
#include "ui/settings/SettingsIcons.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::ui::onboarding {

namespace {

constexpr int kMinimumNotesHeight = 44;
constexpr int kIconSide = 44;
constexpr int kDotSide = 4;

// The 4-point dot before a note, its bottom 4.5 points above the text's first baseline.
class WhatsNewDot : public QWidget {
public:
    WhatsNewDot(const QFont& textFont, QWidget* parent)
        : QWidget(parent)
    {
        const QFontMetricsF metrics(textFont);
        // The first baseline lies one ascent below the top, so the dot's bottom is at ascent - 4.5
        // and its top another kDotSide higher. An ascent of 13 puts the dot from 4.5 to 8.5.
        m_top = metrics.ascent() - 4.5 - kDotSide;
        setFixedSize(kDotSide, static_cast<int>(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Read from the palette at each paint, so the dots follow a colour change without being
        // listed in m_secondary.
        painter.setBrush(kit::secondaryText(palette()));
        painter.drawEllipse(QRectF(0, m_top, kDotSide, kDotSide));
    }

private:
    double m_top = 0;
};

QFrame* whatsNewDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain line frame is drawn in the palette's WindowText colour, which is what lets
    // applyColors tint dividers with the same helper as labels.
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

QLabel* whatsNewLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    return label;
}

void setWindowTextColor(QWidget& widget, const QColor& color)
{
    // Works on a copy of the widget's palette, so the other colour roles keep their values.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

QFont sizedFont(double points, QFont::Weight weight)
{
    // Starts from the application's font, so the family stays the user's and just size and weight
    // are set here.
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

WhatsNewView::WhatsNewView(QString subtitle, QList<WhatsNewSection> sections,
                           bool showSectionHeaders, std::function<void()> onDismiss,
                           int windowWidth, int maxBodyHeight, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(windowWidth);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Has to come before applyColors, since it adds the subtitle to m_secondary.
    layout->addWidget(makeHeader(subtitle));
    m_dividers.append(whatsNewDivider(this));
    layout->addWidget(m_dividers.last());

    QWidget* notes = makeNotes(sections, showSectionHeaders);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the notes, which makeNotes returns without a parent.
    m_scroll->setWidget(notes);
    // As tall as the notes, never under 44 points; long notes stop at the cap and scroll.
    const int contentHeight = notes->heightForWidth(windowWidth);
    // With a cap of 400, content of 30 gives 44, 250 stays 250 and 900 gives 400. The cap is
    // applied last, so one below 44 wins over the minimum.
    m_scroll->setFixedHeight(std::min(maxBodyHeight, std::max(kMinimumNotesHeight, contentHeight)));
    layout->addWidget(m_scroll);
    m_dividers.append(whatsNewDivider(this));
    layout->addWidget(m_dividers.last());

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 16, 20, 16);
    footerLayout->addStretch(1);
    m_dismiss = new QPushButton(QStringLiteral("Got it"), footer);
    m_dismiss->setDefault(true);
    m_dismiss->setAutoDefault(true);
    m_dismiss->setMinimumSize(88, 30);
    connect(m_dismiss, &QPushButton::clicked, this, [action = std::move(onDismiss)] {
        // An empty std::function would throw when called, so without an action the button does
        // nothing.
        if (action) {
            action();
        }
    });
    footerLayout->addWidget(m_dismiss);
    // The window's default action: a plain window, unlike a dialog, gives its default button
    // no key of its own.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Goes through click() rather than calling the action, so the keys follow the button's own
        // path and do nothing while it is disabled.
        connect(shortcut, &QShortcut::activated, m_dismiss, &QPushButton::click);
    }
    layout->addWidget(footer);
    applyColors();
}

void WhatsNewView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyColors sets palettes on child widgets, and those changes are reported to the children,
    // not to this view, so the call doesn't come back here in a loop.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void WhatsNewView::applyColors()
{
    // The view's own palette, not the children's: theirs carry the colour set last time.
    const QColor secondary = kit::secondaryText(palette());
    const QColor border = kit::cardBorder(palette());
    for (QWidget* widget : std::as_const(m_secondary)) {
        setWindowTextColor(*widget, secondary);
    }
    for (QWidget* divider : std::as_const(m_dividers)) {
        setWindowTextColor(*divider, border);
    }
}

QWidget* WhatsNewView::makeHeader(const QString& subtitle)
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 20, 22, 20);
    row->setSpacing(14);
    auto* icon = new QLabel(header);
    const qreal scale = devicePixelRatioF();
    // Rendered in device pixels, rounded up: at a scale of 1.5 the image is 66 pixels wide.
    QPixmap pixmap =
        QPixmap::fromImage(settings::appIconImage(static_cast<int>(std::ceil(kIconSide * scale))));
    // Tells Qt the pixels are dense, so 66 of them cover 44 points; without it the picture would
    // be drawn too large for the label's fixed size.
    pixmap.setDevicePixelRatio(scale);
    icon->setPixmap(pixmap);
    icon->setFixedSize(kIconSide, kIconSide);
    row->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        whatsNewLabel(QStringLiteral("What's New"), sizedFont(20, QFont::Bold), header));
    QLabel* subtitleLabel = whatsNewLabel(subtitle, sizedFont(11, QFont::Normal), header);
    m_secondary.append(subtitleLabel);
    subtitleLabel->setWordWrap(true);
    titles->addWidget(subtitleLabel);
    row->addLayout(titles, 1);
    return header;
}

QWidget* WhatsNewView::makeNotes(const QList<WhatsNewSection>& sections, bool showSectionHeaders)
{
    auto* notes = new QWidget;
    auto* column = new QVBoxLayout(notes);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(20);
    // Shared by the note labels and their dots, because a dot works out its place from the metrics
    // of the text beside it.
    const QFont textFont = sizedFont(13, QFont::Normal);
    for (const WhatsNewSection& section : sections) {
        auto* sectionLayout = new QVBoxLayout;
        sectionLayout->setSpacing(12);
        if (showSectionHeaders) {
            QLabel* version =
                whatsNewLabel(section.version, kit::captionFont(QFont::DemiBold), notes);
            m_secondary.append(version);
            sectionLayout->addWidget(version);
        }
        for (const WhatsNewBullet& bullet : section.bullets) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            // Aligned to the top, so the dot stays beside the first line when the note wraps over
            // several.
            row->addWidget(new WhatsNewDot(textFont, notes), 0, Qt::AlignTop);
            // Two points between the lines of a wrapped note.
            QLabel* text = whatsNewLabel(
                QStringLiteral(
                    "<p style=\"line-height:2px; -qt-line-height-type:line-distance\">") +
                    bulletText(bullet) + QStringLiteral("</p>"),
                textFont, notes);
            text->setObjectName(QStringLiteral("note"));
            text->setTextFormat(Qt::RichText);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(text, 1);
            sectionLayout->addLayout(row);
        }
        column->addLayout(sectionLayout);
    }
    // Takes up spare height when the area is taller than the notes, so they stay at the top
    // instead of spreading out.
    column->addStretch(1);
    return notes;
}

// Both parts are escaped before any markup is added, as the label reads the result as rich text: a
// "<" in a note would otherwise start a tag. A lead "Tray" with the text "is faster" gives a
// semibold "Tray", a space, then the text; a lead alone gets no trailing space.
QString WhatsNewView::bulletText(const WhatsNewBullet& bullet)
{
    const QString text = bullet.text.toHtmlEscaped();
    if (!bullet.lead || bullet.lead->isEmpty()) {
        return text;
    }
    return QStringLiteral("<span style=\"font-weight:600\">") + bullet.lead->toHtmlEscaped() +
           QStringLiteral("</span>") + (text.isEmpty() ? QString() : QStringLiteral(" ") + text);
}

int WhatsNewView::notesAreaHeight() const
{
    // The height fixed in the constructor, after the minimum and the cap, not the full height of
    // the notes inside.
    return m_scroll->height();
}

} // namespace quillmere::ui::onboarding
