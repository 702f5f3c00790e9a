/*
 * Supplies the small widgets, text forms and page scaffolding that the activity screens are put
 * together from. The free functions that create widgets place them under a parent the caller
 * passes, so Qt's parent ownership frees them. Text takes its font from activityFont(), then
 * activityLabel() or activityFigure() makes the label and toned() colours it last. Object names
 * carry data back out: figureCell() names its number label and figureValues() finds it by that
 * name. sectionHolder() hands out a layout that clearSections() can empty for refilling.
 */
#include "activity/ActivityViewParts.h"

#include "activity/AchievementCatalog.h"
#include "core/ToolID.h"
#include "system/Symbols.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/LookFollow.h"
#include "ui/kit/ModelShareFlow.h"
#include "ui/kit/ScrollWidth.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::activity {
namespace {

// A title on a capsule outline.
class AchievementChip : public QLabel {
public:
    AchievementChip(const QString& text, double horizontal, double vertical, QWidget* parent)
        : QLabel(text, parent)
    {
        setFont(activityFont(12, QFont::Medium));
        setContentsMargins(static_cast<int>(horizontal), static_cast<int>(vertical),
                           static_cast<int>(horizontal), static_cast<int>(vertical));
    }

protected:
    // The colour is read from the palette on every paint, so a palette change shows at the next
    // repaint.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.25F);
        painter.setPen(QPen(line, 1));
        // A pen of width 1 is centred on its path, so the box is drawn in by half a unit to keep
        // the stroke inside the widget. A chip of 80 by 24 gives a box of 79 by 23 and a corner
        // radius of 11.5, which turns the short ends into half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // QLabel opens its own painter on this widget, and Qt allows one active painter per
        // device, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// `label` in the secondary or tertiary text colour when asked, following the window's look.
QLabel* toned(QLabel* label, TextTone tone)
{
    // Primary labels keep the palette they come with; the two dimmer tones get a tint.
    if (tone != TextTone::Primary) {
        ui::kit::setTextTint(*label, tone == TextTone::Secondary ? system::SymbolTint::Secondary
                                                                 : system::SymbolTint::Tertiary);
    }
    return label;
}

} // namespace

QFont activityFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel* activityLabel(const QString& text, const QFont& font, TextTone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    return toned(label, tone);
}

QLabel* activityFigure(const QString& text, const QFont& font, TextTone tone, QWidget* parent)
{
    return toned(ui::kit::tabularTextLabel(text, font, parent), tone);
}

QString activeDayCount(qint64 days)
{
    // "1 active days" would be plainly wrong, and the streak tiles beside it already say "1 day".
    return QString::number(days) +
           (days == 1 ? QStringLiteral(" active day") : QStringLiteral(" active days"));
}

QString weekdayName(std::optional<int> weekday)
{
    if (!weekday) {
        return QStringLiteral("\u2014");
    }
    // The clamp keeps a number outside the week usable: 0 reads as Sunday and 9 as Saturday. In
    // range, 1 becomes 0 and then Qt's 7 (Sunday), 2 becomes 1 (Monday) and 7 becomes 6
    // (Saturday).
    const int sundayBased = std::clamp(*weekday - 1, 0, 6);
    // Qt numbers weekdays 1 = Monday … 7 = Sunday.
    return QLocale().dayName(sundayBased == 0 ? 7 : sundayBased, QLocale::LongFormat);
}

ActivityPanel::ActivityPanel(double radius, double opacity, QWidget* parent)
    : QFrame(parent)
    , m_radius(radius)
    , m_opacity(opacity)
{
}

// QFrame's own painting is not called, so a frame shape set on the panel would not show. An
// opacity of 0.25 gives a fill alpha of 0.18 * 0.25 * 4 = 0.18.
void ActivityPanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // The quaternary style is the text colour at about a fifth; the panel dims it further.
    fill.setAlphaF(static_cast<float>(0.18 * m_opacity * 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// No segment starts out checked, so selectedIndex() is -1 until setSelectedIndex() or a click
// checks one.
SegmentedPicker::SegmentedPicker(const QStringList& labels, int width, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(labels[i]);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The position in `labels` is the button id, the number that chosen(), selectedIndex() and
        // setSelectedIndex() share.
        m_group->addButton(segment, i);
        row->addWidget(segment);
    }
    m_group->setExclusive(true);
    setFixedWidth(width);
    // idClicked comes from clicks and not from setChecked(), so setSelectedIndex() emits no
    // chosen() and a handler can call it without looping.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT chosen(id); });
}

int SegmentedPicker::selectedIndex() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setSelectedIndex(int index)
{
    // An index without a segment finds no button and leaves the selection as it was.
    if (QAbstractButton* segment = m_group->button(index)) {
        segment->setChecked(true);
    }
}

QList<QAbstractButton*> SegmentedPicker::segments() const
{
    return m_group->buttons();
}

QWidget* achievementChips(const QStringList& ids, double horizontalPadding, double verticalPadding,
                          bool withHelp, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* flow = new ui::kit::ModelShareFlow(6, 6, holder);
    // A chip wider than the row keeps its width and overflows rather than shrinking.
    flow->setWideItems(ui::kit::ModelShareFlow::WideItems::Overflow);
    // Laid out on one line, the row reports the spacing after its last chip as well.
    flow->setUnboundedWidth(ui::kit::ModelShareFlow::UnboundedWidth::WalkEnd);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& id : ids) {
        auto* chip = new AchievementChip(AchievementCatalog::title(id), horizontalPadding,
                                         verticalPadding, holder);
        chip->setObjectName(id);
        if (withHelp) {
            chip->setToolTip(AchievementCatalog::detail(id));
        }
        flow->addWidget(chip);
    }
    return holder;
}

namespace {

QWidget* figureCell(const QString& value, const QString& label, double valueSize, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel* figure =
        activityFigure(value, activityFont(valueSize, QFont::DemiBold), TextTone::Primary, cell);
    // figureValues() searches for exactly this name, so the two must change together.
    figure->setObjectName(QStringLiteral("value"));
    column->addWidget(figure);
    column->addWidget(activityLabel(label, activityFont(10), TextTone::Secondary, cell));
    return cell;
}

} // namespace

QPushButton* pageShareButton(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Share"), parent);
    ui::kit::setSymbolIcon(*button, QStringLiteral("square.and.arrow.up"), 14);
    return button;
}

QWidget* figureRow(const QList<QPair<QString, QString>>& figures, double valueSize, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    for (const auto& [value, label] : figures) {
        // Equal stretch without spacing shares the width evenly while the texts fit: four figures
        // in 800 get 200 each.
        cells->addWidget(figureCell(value, label, valueSize, row), 1);
    }
    return row;
}

// `host` must not have a layout yet, since this installs one.
ScrollPage scrollPage(QWidget* host, int spacing)
{
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(spacing);
    // The page has its layout before it is handed over, as QScrollArea requires; the scroll area
    // then owns the page.
    scroll->setWidget(page);
    ui::kit::keepWideEnough(*scroll);
    return {page, column};
}

// The stretch at the end pushes whatever the caller adds to `header` afterwards to the right edge.
// The returned label lets the subtitle be changed later.
QLabel* addPageTitles(QHBoxLayout* header, const QString& title, double titleSize,
                      const QString& subtitle, QWidget* page)
{
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        activityLabel(title, activityFont(titleSize, QFont::Bold), TextTone::Primary, page));
    QLabel* below = activityLabel(subtitle, activityFont(12), TextTone::Secondary, page);
    titles->addWidget(below);
    header->addLayout(titles);
    header->addStretch();
    return below;
}

QWidget* sectionHolder(int spacing, QVBoxLayout*& sections, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    sections = new QVBoxLayout(holder);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(spacing);
    return holder;
}

QStringList figureValues(const QWidget& holder)
{
    QStringList values;
    for (const QLabel* value : holder.findChildren<QLabel*>(QStringLiteral("value"))) {
        values.append(value->text());
    }
    return values;
}

QString toolName(const QString& toolID)
{
    const std::optional<core::ToolID> known = core::toolIDFromRaw(toolID);
    return known ? core::displayName(*known) : toolID;
}

std::optional<QColor> toolColor(const QString& toolID)
{
    const std::optional<core::ToolID> known = core::toolIDFromRaw(toolID);
    return known ? std::optional<QColor>(core::accentColor(*known)) : std::nullopt;
}

void clearSections(QVBoxLayout* layout)
{
    // takeAt() hands over the item but not its widget, so both are deleted, the widget first
    // because it is reached through the item. For a spacer widget() is null, and deleting null
    // does nothing. The widgets go at once, not on a later turn of the event loop, so pointers to
    // them held elsewhere are dead after this call.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace quillmere::activity
