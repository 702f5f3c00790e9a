/*
 * Creates the small widgets account rows are put together from: symbol buttons, the "Primary"
 * capsule, detail lines and group headers. Each function builds a new widget under the given
 * parent, sets its look and returns it for the caller to place in a layout. They keep no state
 * between calls, so a button or text shows what was passed when it was built.
 */
#include "ui/settings/accounts/AccountRowParts.h"

#include "system/Symbols.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"

#include <QAction>
#include <QClipboard>
#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QRectF>

namespace quillmere::ui::settings::AccountRowParts {

system::SymbolButton* symbolButton(const QString& symbol, int side, int frame,
                                   const QString& tooltip, QWidget* parent)
{
    auto* button = new system::SymbolButton(symbol, side, system::SymbolTint::Secondary, parent);
    button->setFixedSize(frame, frame);
    button->setToolTip(tooltip);
    // The button has a symbol and no text, so the tooltip also serves as the name a screen reader
    // speaks.
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

system::SymbolButton* eyeButton(bool hidden, QWidget* parent)
{
    // The symbol shows the present state while the tooltip names the action: a hidden account gets
    // "eye.slash" and "Show in the tray".
    auto* button = new system::SymbolButton(
        hidden ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 12,
        hidden ? system::SymbolTint::Secondary : system::SymbolTint::Primary, parent);
    button->setFixedSize(22, 22);
    const QString tooltip =
        hidden ? QStringLiteral("Show in the tray") : QStringLiteral("Hide from the tray");
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

namespace {

// The "Primary" capsule: its text in the secondary colour on that colour at 12 %, both read from
// the palette as it is drawn.
class PrimaryBadge : public QLabel {
public:
    explicit PrimaryBadge(QWidget* parent)
        : QLabel(QStringLiteral("Primary"), parent)
    {
        setObjectName(QStringLiteral("primaryBadge"));
        setFont(settingsFont(10, QFont::Medium));
        setContentsMargins(5, 1, 5, 1);
        // Keeps a layout from stretching the capsule beyond its text and margins.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        kit::setTextTint(*this, system::SymbolTint::Secondary);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        // Scales the alpha the colour already has instead of replacing it: a text colour at 0.5
        // gives a fill at 0.06.
        fill.setAlphaF(fill.alphaF() * 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        // QLabel opens its own painter on this widget, and two may not be active at once. The fill
        // comes first so that the text lands on top of it.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

QWidget* primaryBadge(QWidget* parent)
{
    return new PrimaryBadge(parent);
}

kit::ElidedLabel* detailLine(const QString& text, double points, bool monospaced, QWidget* parent)
{
    QFont font = settingsFont(points);
    if (monospaced) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font brings its own size; this gives it the size the proportional
        // font would have at the same `points`.
        font.setPointSizeF(settingsFont(points).pointSizeF());
    }
    auto* label = new kit::ElidedLabel(text, Qt::ElideMiddle, parent);
    kit::setTextStyle(*label, font, system::SymbolTint::Tertiary);
    label->setObjectName(QStringLiteral("detail"));
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), label);
    // The lambda holds its own copy of the full text, so Copy does not depend on how much of it
    // the label has room to show. The action is the label's child and goes with it.
    QObject::connect(copy, &QAction::triggered, label,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    label->addAction(copy);
    return label;
}

QLabel* groupHeader(const QString& text, QWidget* parent)
{
    auto* header = new SettingsLabel(text.toUpper(), 10, QFont::DemiBold, 0.6, parent);
    // Starts from the font the label was given, so that size and weight stay and just the letter
    // spacing changes.
    QFont font = header->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    header->setFont(font);
    header->setObjectName(QStringLiteral("groupHeader"));
    return header;
}

} // namespace quillmere::ui::settings::AccountRowParts
