/*
 * Builds cards and rows from data that arrives already worded: the code lays out the texts it is
 * handed and does no figuring of its own. Each card fills its content layout once, in its
 * constructor, from top to bottom. Every label and value pair goes through remoteValueLine, so
 * info rows, meters and the plan share one look and one object name for the value. Colours are
 * taken from the parent's palette while the widgets are being built.
 */
#include "ui/popover/RemoteInfoCards.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageLineBlock.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

namespace {

// Whether a value keeps to one line or may wrap beside its label.
enum class ValueFit { OneLine, Wraps };

// A "label ... value" line; the value keeps its published text.
QWidget* remoteValueLine(const QString& label, const QString& value, const QFont& valueFont,
                         QWidget* parent, ValueFit fit = ValueFit::OneLine)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* name =
        kit::textLabel(label, kit::captionFont(), kit::secondaryText(parent->palette()), line);
    // Without this, QLabel guesses the format and would render a text that looks like markup as
    // rich text.
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name);
    const QColor primary = parent->palette().color(QPalette::WindowText);
    // A published figure sets its digits in cells, so the values line up under each other; the
    // plan is words.
    QLabel* shown = fit == ValueFit::Wraps ? kit::textLabel(value, valueFont, primary, line)
                                           : kit::tabularTextLabel(value, valueFont, primary, line);
    shown->setTextFormat(Qt::PlainText);
    shown->setObjectName(QStringLiteral("remote.value"));
    // The wrapping value takes all the width the label leaves, because a wrapped text needs a
    // width to break against. The one-line value below keeps its natural width and is pushed to
    // the right by an empty stretch.
    if (fit == ValueFit::Wraps) {
        shown->setWordWrap(true);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(shown, 1);
        return line;
    }
    row->addStretch(1);
    row->addWidget(shown);
    return line;
}

QWidget* infoTitleLine(const widgets::WidgetInfoCard& card, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("remote.title"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QColor text = parent->palette().color(QPalette::WindowText);
    // An icon name with no symbol file adds nothing, so the title then starts at the left edge
    // with no gap before it.
    if (system::symbolFile(card.icon)) {
        auto* icon = new QLabel(line);
        icon->setPixmap(system::symbolPixmap(card.icon, 11, text, parent->devicePixelRatioF()));
        row->addWidget(icon);
    }
    QLabel* title = kit::textLabel(card.title, kit::caption2Font(QFont::Medium), text, line);
    title->setTextFormat(Qt::PlainText);
    row->addWidget(title);
    row->addStretch(1);
    return line;
}

QFrame* faintDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("remote.divider"));
    divider->setFixedHeight(1);
    QColor color = parent->palette().color(QPalette::WindowText);
    color.setAlphaF(0.12); // a separator line at 0.3 opacity
    // HexArgb keeps the alpha in the colour's name. The default form is #rrggbb, which would drop
    // it and draw a fully opaque line.
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(color.name(QColor::HexArgb)));
    return divider;
}

} // namespace

// The argument is moved into m_card, so the body has to read m_card; the parameter no longer holds
// the card by then.
RemoteInfoCard::RemoteInfoCard(widgets::WidgetInfoCard card, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_card(std::move(card))
{
    setObjectName(QStringLiteral("remoteInfo.") + m_card.id);
    QVBoxLayout* body = contentLayout();
    body->setSpacing(6);
    if (m_card.showsTitle) {
        body->addWidget(infoTitleLine(m_card, this));
    }
    for (qsizetype index = 0; index < m_card.rows.size(); ++index) {
        const widgets::WidgetInfoRow& row = m_card.rows.at(index);
        // A group that starts at the very first row gets no divider, as nothing stands above it.
        // With groups starting at rows 0 and 2, the only divider goes above the third row.
        if (row.startsGroup && index > 0) {
            body->addWidget(faintDivider(this));
        }
        // Each row has its own column, which keeps a detail 1 pixel below its value while the
        // body's spacing holds separate rows 6 pixels apart.
        auto* block = new QWidget(this);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        column->addWidget(
            remoteValueLine(row.label, row.value, kit::captionFont(QFont::Medium), block));
        // A detail that is absent and one that is empty are treated alike: no label is added.
        if (row.detail && !row.detail->isEmpty()) {
            QLabel* detail = kit::textLabel(*row.detail, kit::caption2Font(),
                                            kit::tertiaryText(palette()), block);
            detail->setTextFormat(Qt::PlainText);
            detail->setObjectName(QStringLiteral("remote.detail"));
            detail->setWordWrap(true);
            column->addWidget(detail);
        }
        body->addWidget(block);
    }
}

RemoteDetailsCard::RemoteDetailsCard(QList<widgets::WidgetMeter> meters,
                                     std::optional<QString> plan, QWidget* parent)
    : kit::CardPanel(QString(), parent)
{
    setObjectName(QStringLiteral("remoteDetails"));
    QVBoxLayout* body = contentLayout();
    body->setSpacing(6);
    for (const widgets::WidgetMeter& meter : meters) {
        QWidget* line =
            remoteValueLine(meter.label, meter.valueText, kit::captionFont(QFont::Medium), this);
        line->setObjectName(QStringLiteral("remoteDetails.") + meter.id);
        body->addWidget(line);
        // The note is a separate entry in the body directly after its meter, so the order of these
        // two additions ties it to the right row.
        if (const std::optional<QString> note = meter.figureNote()) {
            body->addWidget(kit::figureNoteLabel(*note, this));
        }
    }
    // Only presence is tested: a plan that is given but empty still adds its row.
    if (plan) {
        body->addWidget(planRow(*plan, this));
    }
}

QWidget* planRow(const QString& plan, QWidget* parent)
{
    // The plans of several accounts make one long line: it wraps rather than widen the popover.
    QWidget* line = remoteValueLine(QStringLiteral("Plan"), plan, kit::captionFont(QFont::Medium),
                                    parent, ValueFit::Wraps);
    // This names the whole line; the value label inside keeps the name remoteValueLine gave it.
    line->setObjectName(QStringLiteral("planRow"));
    return line;
}

} // namespace quillmere::ui::popover
