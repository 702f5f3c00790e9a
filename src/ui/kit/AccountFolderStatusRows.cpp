/*
 * Builds a column of rows once, in the constructor: the untracked folders under their header, then
 * the missing ones. Each row is a child widget made by its own method, with a path that shortens
 * to fit and a link-like button at the end. The button holds a copy of the row's id and passes it
 * to the stored callback, so the lists are not needed after construction. A press changes nothing
 * here; the row stays until the widget is replaced.
 */
#include "ui/kit/AccountFolderStatusRows.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::kit {

namespace {

// One line of text that keeps its middle out when too long, so both ends of a path show.
class MiddleElidedLabel : public QWidget {
public:
    MiddleElidedLabel(QString text, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        // Ignored makes the layout disregard the width hint, so a long path takes the space that
        // is left instead of widening the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Both kinds of row use this label, so a lookup by this name also finds the texts of
        // missing rows.
        setObjectName(QStringLiteral("path"));
    }

    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // Measured from the current font on every call, because the rows set the font after
        // construction.
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(m_text), metrics.height());
    }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        // Elided afresh at each paint from the current width; m_text stays whole, so text()
        // returns the full string however narrow the label is.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    const QString m_text;
};

QPushButton* linkButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFont(captionFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: #007aff; border: none; padding: 0 2px; }"));
    return button;
}

QHBoxLayout* rowLayout(QWidget* row)
{
    // Passing the row to the constructor installs the layout on it, and the row then owns it.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(8);
    return layout;
}

} // namespace

// Both callbacks must hold something callable: the buttons invoke them without a check, and an
// empty std::function throws when called.
AccountFolderStatusRows::AccountFolderStatusRows(QList<Untracked> untracked,
                                                 QList<Untracked> missing, Action track,
                                                 Action remove, QWidget* parent)
    : QWidget(parent)
    , m_track(std::move(track))
    , m_remove(std::move(remove))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header appears only with at least one row under it; missing rows get no header of their
    // own.
    if (!untracked.isEmpty()) {
        auto* header = new QLabel(QStringLiteral("NOT TRACKED"), this);
        header->setObjectName(QStringLiteral("header"));
        QFont font = caption2Font(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        header->setFont(font);
        header->setContentsMargins(0, 2, 0, 0);
        setTextTint(*header, system::SymbolTint::Tertiary);
        column->addWidget(header);
        for (const Untracked& row : untracked) {
            column->addWidget(untrackedRow(row));
        }
    }
    for (const Untracked& row : missing) {
        column->addWidget(missingRow(row));
    }
}

QWidget* AccountFolderStatusRows::untrackedRow(const Untracked& row)
{
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("untracked"));
    QHBoxLayout* layout = rowLayout(widget);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* path = new MiddleElidedLabel(row.path, widget);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11.0);
    path->setFont(mono);
    setTextTint(*path, system::SymbolTint::Tertiary);
    auto* detail = new QLabel(row.detail, widget);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setFont(caption2Font());
    detail->setWordWrap(true);
    setTextTint(*detail, system::SymbolTint::Tertiary);
    texts->addWidget(path);
    texts->addWidget(detail);
    // The stretch of 1 gives the texts all spare width, which keeps the button at the right edge.
    // Adding texts here also hands its ownership to the row's layout.
    layout->addLayout(texts, 1);
    // Comes on top of the layout's own spacing of 8, so 16 pixels separate the texts from the
    // button.
    layout->addSpacing(8);
    QPushButton* button = linkButton(QStringLiteral("Track"), widget);
    // The id is captured by value, since row refers to a list element that is gone by the time the
    // user clicks.
    connect(button, &QPushButton::clicked, this, [this, id = row.id] { m_track(id); });
    layout->addWidget(button);
    return widget;
}

QWidget* AccountFolderStatusRows::missingRow(const Untracked& row)
{
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("missing"));
    // A missing row has one line only, so its detail goes into the tooltip.
    widget->setToolTip(row.detail);
    QHBoxLayout* layout = rowLayout(widget);
    auto* symbol = new system::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10,
                                          system::SymbolTint::Primary, widget);
    symbol->setColor(QColor(255, 149, 0));
    // The suffix is part of the elided string and sits at its end, so shortening takes characters
    // from the middle of the path first.
    auto* text = new MiddleElidedLabel(row.path + QStringLiteral(" is missing"), widget);
    text->setFont(captionFont());
    setTextTint(*text, system::SymbolTint::Secondary);
    layout->addWidget(symbol);
    layout->addWidget(text, 1);
    layout->addSpacing(8);
    QPushButton* button = linkButton(QStringLiteral("Remove"), widget);
    connect(button, &QPushButton::clicked, this, [this, id = row.id] { m_remove(id); });
    layout->addWidget(button);
    return widget;
}

} // namespace quillmere::ui::kit
