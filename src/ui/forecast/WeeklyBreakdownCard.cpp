/*
 * Turns one week's usage rows into a card of product bars, each with a percent figure. The
 * breakdown functions hold the arithmetic and wording: content() filters the rows and picks one
 * basis for the card, either share of the weekly limit or share of this week's usage. The card's
 * constructor calls it once, then hands each resulting ShareRow to the widget builders, which take
 * their texts and fill widths from the same functions, so bar, figure, tooltip and accessible text
 * rest on one set of values. The automation section at the bottom receives the scale and limit
 * worked out in that same pass.
 */
#include "ui/forecast/WeeklyBreakdownCard.h"

#include "ui/automation/AutomationSection.h"
#include "ui/forecast/ForecastCardPieces.h"
#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::forecast {

using providers::claude::ClaudeWeeklyBreakdown;

namespace breakdown {

namespace {

const QString kClaudeCode = QStringLiteral("claude_code");

// A missing percent counts as 0. NaN needs its own test because std::clamp compares with < and
// would hand NaN straight back; infinities do clamp, to 0 or 100.
double clampedPercent(std::optional<double> percent)
{
    const double value = percent.value_or(0.0);
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
}

// Matches on the key alone, so a changed display name does not affect which row gets the automated
// split.
bool isClaudeCode(const ClaudeWeeklyBreakdown::Row& row)
{
    return row.key == kClaudeCode;
}

} // namespace

// Works in two passes: the first decides which rows are visible, the second builds them, because
// limit mode depends on the whole visible set. The input order is kept.
Content content(const QList<ClaudeWeeklyBreakdown::Row>& rows,
                const std::optional<automation::AutomationInput>& automation)
{
    // Pointers into `rows`, valid because the list is neither changed nor outlived here.
    QList<const ClaudeWeeklyBreakdown::Row*> visible;
    for (const ClaudeWeeklyBreakdown::Row& row : rows) {
        // The cutoff is the one below which shareText() would print "<1%": 0.5 stays, 0.4 is
        // dropped, and so is a row without a percent.
        if (clampedPercent(row.percent) >= 0.5) {
            visible.append(&row);
        }
    }
    Content result;
    // One visible row without a limit figure switches the whole card to shares, so the two bases
    // never mix in one column. Hidden rows have no say. The empty check matters because all_of is
    // true for an empty list.
    result.limitMode =
        !visible.isEmpty() && std::all_of(visible.begin(), visible.end(), [](const auto* row) {
            return row->percent_of_limit.has_value();
        });
    // Stays empty without automation input, which is different from 0: an empty value leaves out
    // the split key, while 0 still shows it.
    const std::optional<double> automated =
        automation ? std::optional<double>(automation::automatedCostShare(automation->summary))
                   : std::nullopt;
    for (const ClaudeWeeklyBreakdown::Row* row : visible) {
        ShareRow shown;
        shown.identity = row->identity();
        shown.name = row->display_name.value_or(QString());
        shown.share = clampedPercent(row->percent);
        if (isClaudeCode(*row)) {
            shown.automatedShare = automated;
        }
        if (result.limitMode) {
            shown.limitShare = clampedPercent(row->percent_of_limit);
        }
        result.rows.append(shown);
    }
    // Claude Code's own row may be hidden and still scale the automation figures.
    const auto code = std::find_if(rows.begin(), rows.end(), isClaudeCode);
    // With Claude Code at 40 percent the scale becomes 0.4. Without such a row the scale keeps its
    // default of 1.0 and codeLimit stays empty.
    if (code != rows.end()) {
        result.scale = clampedPercent(code->percent) / 100.0;
        // The limit figure is tested again because a hidden Claude Code row took no part in
        // choosing limit mode and may lack one.
        if (result.limitMode && code->percent_of_limit) {
            result.codeLimit = clampedPercent(code->percent_of_limit);
        }
    }
    return result;
}

QString shareText(double percent)
{
    if (percent > 0.0 && percent < 0.5) {
        return QStringLiteral("<1%");
    }
    return roundedText(percent) + QLatin1Char('%');
}

QString limitText(double percent)
{
    return percent < 0.5 ? QStringLiteral("<1%") : shareText(percent);
}

QString rowToolTip(const ShareRow& row, bool limitMode)
{
    QString text = row.name + QStringLiteral(": ");
    if (limitMode && row.limitShare) {
        text += limitText(*row.limitShare) + QStringLiteral(" of your weekly limit, ");
    }
    return text + shareText(row.share) + QStringLiteral(" of the usage counted so far this week.");
}

QString rowAccessibleText(const ShareRow& row, bool limitMode)
{
    QString text = row.name + QStringLiteral(", ");
    if (limitMode && row.limitShare) {
        text += limitText(*row.limitShare) + QStringLiteral(" of your weekly limit, ");
    }
    return text + shareText(row.share) + QStringLiteral(" of this week's usage");
}

// Splits the figure shown on the row, not always the usage share: with a limit share of 12 and an
// automated share of 0.25 the texts are "9%" and "3%". Each part is rounded by itself, so the two
// need not add up to the row's own figure. automatedShare must be within 0 ... 1.
SplitTexts splitTexts(const ShareRow& row)
{
    const double automated = row.automatedShare.value_or(0.0);
    const double base = std::clamp(row.limitShare.value_or(row.share), 0.0, 100.0);
    const double byYouAmount = base * (1.0 - automated);
    const double automatedAmount = base * automated;
    SplitTexts texts;
    // A part that exists but is tiny reads "<1%", even when the base is 0 and the product is
    // exactly 0. A part that is absent (automated at 1 here, at 0 below) goes through shareText()
    // and reads as zero.
    texts.byYou =
        automated < 1.0 && byYouAmount < 0.5 ? QStringLiteral("<1%") : shareText(byYouAmount);
    texts.automated = automated > 0.0 && automatedAmount < 0.5 ? QStringLiteral("<1%")
                                                               : shareText(automatedAmount);
    return texts;
}

double fillWidth(const ShareRow& row, double barWidth)
{
    const double percent = std::clamp(row.limitShare.value_or(row.share), 0.0, 100.0);
    // In a 200-point bar, 12 percent fills 24 points, while 1 percent would fill 2 and is raised
    // to 6. That equals the bar's fixed height, so the smallest fill is a full round dot.
    return std::max(barWidth * percent / 100.0, 6.0);
}

} // namespace breakdown

namespace {

// The share bar: a faint track and the fill, split into the "by you" and automated parts on
// the Claude Code row.
class ShareBar : public QWidget {
public:
    ShareBar(breakdown::ShareRow row, QColor accent, QWidget* parent)
        : QWidget(parent)
        , m_row(std::move(row))
        , m_accent(accent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = height() / 2.0;
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(track, withAlpha(palette().color(QPalette::WindowText), 0.1));
        // Tests the usage share, not the limit share: a product with 40 percent of the usage but
        // 0.2 percent of the limit still gets the minimum fill.
        if (m_row.share < 0.5) {
            return;
        }
        // The 6-point minimum could exceed a very narrow bar, so the fill is capped at the
        // widget's width.
        const double fill = std::min(breakdown::fillWidth(m_row, width()), double(width()));
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
        const double automated = m_row.automatedShare.value_or(0.0);
        if (!(automated > 0.0)) {
            painter.fillPath(capsule, m_accent);
            return;
        }
        // The parts below are plain rectangles; the clip gives them the capsule's rounded outer
        // ends and a straight edge where they meet.
        painter.setClipPath(capsule);
        // With a fill of 100 and an automated share of 0.25, the accent part covers 0 to 73.5, the
        // track shows through the 1.5-point gap, and indigo covers 75 to 100. The 3-point minimum
        // keeps a tiny automated part visible. At a share of 1 there is no accent part and no gap.
        const double automatedWidth = std::max(automated * fill, 3.0);
        const double gap = automated < 1.0 ? 1.5 : 0.0;
        if (automated < 1.0) {
            painter.fillRect(QRectF(0, 0, std::max(fill - automatedWidth - gap, 0.0), height()),
                             m_accent);
        }
        painter.fillRect(QRectF(fill - automatedWidth, 0, automatedWidth, height()),
                         systemIndigo());
    }

private:
    breakdown::ShareRow m_row;
    QColor m_accent;
};

// The 8-point swatch of the split legend.
class KeySwatch : public QWidget {
public:
    KeySwatch(QColor colour, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 1.5, 1.5);
        painter.fillPath(path, m_colour);
    }

private:
    QColor m_colour;
};

} // namespace

QWidget* shareRowWidget(const breakdown::ShareRow& row, bool limitMode, const QColor& accent,
                        QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QColor secondary = kit::secondaryText(widget->palette());
    QLabel* name = textLabel(row.name, kit::caption2Font(), secondary, widget);
    name->setFixedWidth(72);
    // Elided with the label's own font metrics, so it must follow the label's creation. The full
    // name remains in the accessible text.
    name->setText(name->fontMetrics().elidedText(row.name, Qt::ElideRight, 72));
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addWidget(new ShareBar(row, accent, widget), 1, Qt::AlignVCenter);
    // The shares set their digits in cells, so they line up down the rows.
    QLabel* value =
        kit::tabularTextLabel(limitMode && row.limitShare ? breakdown::limitText(*row.limitShare)
                                                          : breakdown::shareText(row.share),
                              kit::caption2Font(), secondary, widget);
    value->setObjectName(QStringLiteral("value"));
    value->setMinimumWidth(30); // "100%" needs a little more at some font sizes
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value, 0, Qt::AlignVCenter);
    widget->setAccessibleName(breakdown::rowAccessibleText(row, limitMode));
    return widget;
}

QWidget* splitKeyWidget(const breakdown::ShareRow& row, const QColor& accent, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("splitKey"));
    auto* layout = new QHBoxLayout(widget);
    // 80 is the name column's 72 plus the row's spacing of 8, so the key starts under the bar's
    // left edge. Change the three together.
    layout->setContentsMargins(80, 0, 0, 0);
    layout->setSpacing(10);
    const breakdown::SplitTexts texts = breakdown::splitTexts(row);
    const QColor primary = widget->palette().color(QPalette::WindowText);
    const QColor secondary = kit::secondaryText(widget->palette());
    const auto item = [&](const QColor& colour, const QString& label, const QString& figure) {
        auto* itemRow = new QHBoxLayout;
        itemRow->setSpacing(4);
        itemRow->addWidget(new KeySwatch(colour, widget), 0, Qt::AlignVCenter);
        itemRow->addWidget(textLabel(label, systemFont(9.5), secondary, widget), 0,
                           Qt::AlignVCenter);
        QLabel* value =
            kit::tabularTextLabel(figure, systemFont(9.5, QFont::Medium), primary, widget);
        value->setObjectName(QStringLiteral("splitValue"));
        itemRow->addWidget(value, 0, Qt::AlignVCenter);
        layout->addLayout(itemRow);
    };
    item(accent, QStringLiteral("By you"), texts.byYou);
    item(systemIndigo(), QStringLiteral("Automated"), texts.automated);
    layout->addStretch(1);
    widget->setToolTip(QStringLiteral(
        "By you: Claude Code work you started. Automated: work that ran on its own (scheduled "
        "tasks, loops, agents, claude -p). An estimate."));
    // Names the same basis that splitTexts() used: the limit share when the row has one, else the
    // usage share.
    widget->setAccessibleName(QStringLiteral("By you ") + texts.byYou +
                              QStringLiteral(", automated ") + texts.automated +
                              QStringLiteral(" of ") +
                              (row.limitShare ? QStringLiteral("your weekly limit")
                                              : QStringLiteral("this week's usage")) +
                              QStringLiteral(", an estimate"));
    return widget;
}

WeeklyBreakdownCard::WeeklyBreakdownCard(const QList<ClaudeWeeklyBreakdown::Row>& rows,
                                         const std::optional<automation::AutomationInput>& input,
                                         const QColor& accentColor, base::Preferences& preferences,
                                         QWidget* parent)
    : kit::CardPanel(QString(), parent)
{
    setObjectName(QStringLiteral("weeklyBreakdown"));
    const breakdown::Content content = breakdown::content(rows, input);
    const QColor primary = palette().color(QPalette::WindowText);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(symbolLabel(QStringLiteral("square.stack.3d.up"), primary, this), 0,
                      Qt::AlignVCenter);
    header->addWidget(
        textLabel(tr("Usage by Product"), kit::caption2Font(QFont::Medium), primary, this), 0,
        Qt::AlignVCenter);
    header->addStretch(1);
    // With no visible rows limit mode is off, so the heading falls back to the share wording.
    QLabel* mode =
        textLabel(content.limitMode ? tr("Of your weekly limit") : tr("Share of this week"),
                  kit::caption2Font(), kit::secondaryText(palette()), this);
    mode->setObjectName(QStringLiteral("mode"));
    header->addWidget(mode, 0, Qt::AlignVCenter);
    contentLayout()->addLayout(header);

    for (const breakdown::ShareRow& row : content.rows) {
        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("row.") + row.identity);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        column->addWidget(shareRowWidget(row, content.limitMode, accentColor, block));
        // Tests for presence, not size, so an automated share of 0 still gets its key.
        if (row.automatedShare) {
            column->addWidget(splitKeyWidget(row, accentColor, block));
        }
        // Set on the block so that it covers the name, bar and figure, which have no tooltip set
        // here; the split key shows its own instead.
        block->setToolTip(breakdown::rowToolTip(row, content.limitMode));
        contentLayout()->addWidget(block);
    }
    // Depends on the input alone, so the section appears even when no product row is visible.
    if (input) {
        auto* section = new automation::AutomationSection(*input, content.scale, content.codeLimit,
                                                          3, preferences, this);
        section->setContentsMargins(0, 2, 0, 0);
        contentLayout()->addWidget(section);
    }
}

} // namespace quillmere::ui::forecast
