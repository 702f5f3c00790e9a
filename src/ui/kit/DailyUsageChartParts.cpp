#include "ui/kit/DailyUsageChartParts.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {
namespace {

constexpr double kSwitchPadding = 1.5;
constexpr double kSegmentSpacing = 1.0;
constexpr int kSegmentWidth = 20;
constexpr int kSegmentHeight = 13;
constexpr int kSegmentSymbol = 11;
constexpr int kShownResets = 5;
constexpr int kResetTimeWidth = 68;
const QColor kResetBlue(0, 122, 255);

QColor partsAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QPainterPath partsCapsule(const QRectF& rect)
{
    QPainterPath path;
    const double radius = rect.height() / 2.0;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QFont partsFont(double points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QString resetPercent(double value)
{
    return QString::number(static_cast<qint64>(std::round(value))) + QLatin1Char('%');
}

// "Mar 5, 3:45 PM": abbreviated month, day, hour and minute in the user's clock style (the
// locale's short time without its seconds, where it has them).
QString resetTimeText(base::Instant at, const QTimeZone& zone)
{
    const QLocale locale;
    static const QRegularExpression kSeconds(QStringLiteral("[:.]?s+"));
    const QString time = locale.timeFormat(QLocale::ShortFormat).remove(kSeconds);
    return locale.toString(at.toDateTime().toTimeZone(zone), QStringLiteral("MMM d, ") + time);
}

// A button whose look is its children: the row of the reset toggle.
class ResetToggleButton final : public QAbstractButton {
public:
    explicit ResetToggleButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {}
};

// A segment's hit area: the switch draws the segments itself.
class ModeSegmentButton final : public QToolButton {
public:
    ModeSegmentButton(const QString& name, QWidget* parent)
        : QToolButton(parent)
    {
        setToolTip(name);
        setAccessibleName(name);
        setCheckable(true);
        setFixedSize(kSegmentWidth, kSegmentHeight);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {}
};

} // namespace

DailyUsageModeSwitch::DailyUsageModeSwitch(QWidget* parent)
    : QWidget(parent)
    , m_trendButton(new ModeSegmentButton(QStringLiteral("Trend chart"), this))
    , m_gridButton(new ModeSegmentButton(QStringLiteral("Activity grid"), this))
{
    const int width = static_cast<int>(2 * kSwitchPadding + 2 * kSegmentWidth + kSegmentSpacing);
    const int height = static_cast<int>(std::ceil(2 * kSwitchPadding + kSegmentHeight));
    setFixedSize(width, height);
    const int top = static_cast<int>(kSwitchPadding);
    m_trendButton->move(static_cast<int>(kSwitchPadding), top);
    m_gridButton->move(static_cast<int>(kSwitchPadding + kSegmentWidth + kSegmentSpacing), top);
    connect(m_trendButton, &QToolButton::clicked, this, [this] { Q_EMIT chosen(false); });
    connect(m_gridButton, &QToolButton::clicked, this, [this] { Q_EMIT chosen(true); });
}

void DailyUsageModeSwitch::setShown(bool grid, const QColor& accent)
{
    m_grid = grid;
    m_accent = accent;
    m_trendButton->setChecked(!grid);
    m_gridButton->setChecked(grid);
    update();
}

QColor DailyUsageModeSwitch::symbolColor(bool grid) const
{
    return grid == m_grid ? m_accent : secondaryText(palette());
}

void DailyUsageModeSwitch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF frame = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.fillPath(partsCapsule(frame), partsAlpha(primary, 0.06));
    painter.setPen(QPen(partsAlpha(primary, 0.07), 0.5));
    painter.drawPath(partsCapsule(frame));
    for (const bool grid : {false, true}) {
        const QRectF segment(kSwitchPadding + (grid ? kSegmentWidth + kSegmentSpacing : 0.0),
                             kSwitchPadding, kSegmentWidth, kSegmentHeight);
        if (grid == m_grid) {
            painter.fillPath(partsCapsule(segment), partsAlpha(m_accent, 0.16));
        }
        const QRectF symbol(segment.center().x() - kSegmentSymbol / 2.0,
                            segment.center().y() - kSegmentSymbol / 2.0, kSegmentSymbol,
                            kSegmentSymbol);
        system::paintSymbol(painter, symbol,
                            grid ? QStringLiteral("square.grid.3x3.fill")
                                 : QStringLiteral("chart.xyaxis.line"),
                            symbolColor(grid));
    }
}

ProviderResetSection::ProviderResetSection(QWidget* parent)
    : QWidget(parent)
    , m_divider(new QFrame(this))
    , m_toggle(new ResetToggleButton(this))
    , m_list(new QWidget(this))
    , m_rows(new QVBoxLayout(m_list))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);

    m_toggle->setToolTip(
        QStringLiteral("Provider resets detected before the scheduled reset time"));
    auto* row = new QHBoxLayout(m_toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* symbol = new system::SymbolView(QStringLiteral("arrow.counterclockwise.circle.fill"), 11,
                                          system::SymbolTint::Primary, m_toggle);
    symbol->setColor(kResetBlue);
    row->addWidget(symbol);
    m_title = new QLabel(QStringLiteral("Provider resets"), m_toggle);
    m_title->setFont(caption2Font(QFont::Medium));
    row->addWidget(m_title);
    row->addStretch(1);
    m_count = new QLabel(m_toggle);
    m_count->setFont(caption2Font(QFont::Medium));
    row->addWidget(m_count);
    m_closedChevron = new system::SymbolView(QStringLiteral("chevron.right"), 8,
                                             system::SymbolTint::Secondary, m_toggle);
    m_openChevron = new system::SymbolView(QStringLiteral("chevron.down"), 8,
                                           system::SymbolTint::Secondary, m_toggle);
    row->addWidget(m_closedChevron);
    row->addWidget(m_openChevron);
    recolor();
    connect(m_toggle, &QAbstractButton::clicked, this, &ProviderResetSection::toggled);
    layout->addWidget(m_toggle);

    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(5);
    layout->addWidget(m_list);
}

void ProviderResetSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        recolor();
    }
}

void ProviderResetSection::recolor()
{
    const QColor primary = palette().color(QPalette::WindowText);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::WindowText, partsAlpha(primary, 0.12));
    m_divider->setPalette(dividerPalette);
    for (const auto& [label, color] :
         {std::pair{m_title, primary}, std::pair{m_count, secondaryText(palette())}}) {
        setTextStyle(*label, label->font(), color);
        label->setForegroundRole(QPalette::WindowText);
    }
    m_closedChevron->setColor(tertiaryText(palette()));
    m_openChevron->setColor(tertiaryText(palette()));
}

void ProviderResetSection::setResets(const QList<history::AdditionalUsageReset>& resets, bool open,
                                     const QTimeZone& zone)
{
    m_count->setText(QString::number(resets.size()));
    m_closedChevron->setVisible(!open);
    m_openChevron->setVisible(open);
    m_list->setVisible(open);
    // The rows are made again from the history each time.
    discardLayoutWidgets(*m_rows);
    m_rowTexts.clear();
    if (!open) {
        return;
    }
    const QFont rowFont = partsFont(9, QFont::Medium);
    const QColor primary = palette().color(QPalette::WindowText);
    const QList<history::AdditionalUsageReset> shown = resets.mid(0, kShownResets);
    // The times share one column, as wide as the longest of them needs in this font.
    int timeWidth = kResetTimeWidth;
    for (const history::AdditionalUsageReset& reset : shown) {
        timeWidth = std::max(timeWidth, QFontMetrics(rowFont).horizontalAdvance(
                                            resetTimeText(reset.detectedAt, zone)));
    }
    for (const history::AdditionalUsageReset& reset : shown) {
        const QStringList texts{resetTimeText(reset.detectedAt, zone),
                                resetPercent(reset.previousPercent) + QStringLiteral(" → ") +
                                    resetPercent(reset.newPercent),
                                QStringLiteral("Previous peak ") +
                                    resetPercent(reset.bankedPercent)};
        auto* resetRow = new QWidget(m_list);
        resetRow->setToolTip(QStringLiteral("Originally scheduled for ") +
                             resetTimeText(reset.previousResetAt, zone));
        auto* line = new QHBoxLayout(resetRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLabel* time = textLabel(texts[0], rowFont, secondaryText(palette()), resetRow);
        time->setFixedWidth(timeWidth);
        line->addWidget(time);
        line->addWidget(textLabel(texts[1], rowFont, primary, resetRow));
        line->addStretch(1);
        line->addWidget(textLabel(texts[2], rowFont, kResetBlue, resetRow));
        m_rows->addWidget(resetRow);
        m_rowTexts.append(texts);
    }
    QLabel* note = textLabel(
        QStringLiteral(
            "Detected early provider resets. Regular scheduled rollovers are not included."),
        partsFont(8, QFont::Normal), tertiaryText(palette()), m_list);
    note->setWordWrap(true);
    m_rows->addWidget(note);
}

QString ProviderResetSection::countText() const
{
    return m_count->text();
}

QList<QStringList> ProviderResetSection::rowTexts() const
{
    return m_rowTexts;
}

} // namespace quillmere::ui::kit
