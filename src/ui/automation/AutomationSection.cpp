/*
 * Draws a headline, a caption and a list that opens and closes with a spring, from one input that
 * stays fixed for the widget's life. The headline block is built once, while the list's rows are
 * deleted and made again whenever it opens or shows more or fewer of them. A click on the details
 * button only writes the stored choice; the preferences' change signal then leads to rebuildList,
 * which either starts a slide or settles at once. During a slide setPresence moves the fade, the
 * lift and the chevron together, and the rows of a closing list stay until the slide ends or is
 * cut short.
 */
#include "ui/automation/AutomationSection.h"

#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "system/Symbols.h"
#include "ui/forecast/ForecastCardPieces.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spring.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::automation {
namespace {

namespace forecastui = ui::forecast;

// Written by toggleExpanded, read by isExpanded and compared in the change handler, so all three
// must use this one constant.
const QString kExpandedKey = QStringLiteral("QM.automation.expanded");
// The details button's spring: quick, settling without a bounce.
constexpr ui::kit::Spring kListSpring{0.25, 1.0};
constexpr int kChevronSide = 7;
constexpr double kLineScale = 0.85;

// Fades the list and lifts it towards the top edge as it leaves; it comes back the same way.
class ListMotionEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    // The clamp keeps the value fit for use as an opacity, and update() asks for the repaint that
    // makes the new value visible.
    void setPresence(double presence)
    {
        m_presence = std::clamp(presence, 0.0, 1.0);
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset);
        // The lift grows as the list fades: at presence 0.25 an 80 high list is drawn 60 higher at
        // a quarter of its opacity, and at presence 1 it sits in its place. Only the drawing
        // moves; the layout keeps the list's full height until it is hidden.
        const double lift =
            (1.0 - m_presence) * sourceBoundingRect(Qt::LogicalCoordinates).height();
        painter->save();
        painter->setOpacity(m_presence);
        painter->drawPixmap(QPointF(offset) - QPointF(0.0, lift), source);
        painter->restore();
    }

private:
    // Starts invisible, so whoever installs the effect must set the presence first or the list
    // would blink out for a frame.
    double m_presence = 0.0;
};

const QString kSectionTip = QStringLiteral(
    "An estimate from Claude Code's logs. A prompt sent again an hour or more later (a scheduled "
    "task, a loop, an agent filling the same template) counts as automated, as does a prompt an "
    "agent sent (a thread it launched or wrote to, a task it scheduled) or a headless run "
    "(claude -p, CI). Subagents count with the session that started them. Shares are of the "
    "API-equivalent cost, so they approximate what each side took from your limit. No setup "
    "needed.");

QLabel* automationLabel(const QString& text, const QFont& font, const QColor& color,
                        QWidget* parent, const QString& name = QString())
{
    QLabel* label = forecastui::textLabel(text, font, color, parent);
    if (!name.isEmpty()) {
        label->setObjectName(name);
    }
    return label;
}

// A line of the section that stays on one line: in a narrow card it shrinks to 85 % before it
// is cut. It shows the tool tip of what it sits in.
ui::kit::ElidedLabel* automationLine(const QString& text, const QFont& font, const QColor& color,
                                     QWidget* parent, const QString& name)
{
    ui::kit::ElidedLabel* label = ui::kit::elidedTextLabel(text, font, color, parent);
    label->setMinimumScale(kLineScale);
    // QWidget ignores the tool tip event when its own tip is empty, and the event then travels up
    // to the parent.
    label->setToolTip(QString());
    label->setObjectName(name);
    return label;
}

// A text button without a frame, as the section's links read.
QToolButton* automationTextButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // HexArgb keeps the colour's alpha, which the plain name() would drop. The colour is fixed
    // into the style sheet here and does not follow later palette changes.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; color: %1; }")
            .arg(ui::kit::secondaryText(parent->palette()).name(QColor::HexArgb)));
    return button;
}

} // namespace

double automatedCostShare(const ClaudeAutomation::Summary& summary)
{
    const double total = summary.automatedCost + summary.humanCost;
    // Written as a negation so that a NaN total is turned away together with zero and negative
    // ones.
    if (!(total > 0.0)) {
        return 0.0;
    }
    const double share = summary.automatedCost / total;
    // Two infinite costs pass the test above and divide to NaN, which counts as 0. The clamp
    // covers a negative cost: 5 automated and -1 human would give 1.25 and becomes 1.
    return std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
}

// The order of the steps matters: summaryBlock creates m_details and the lines after it create
// m_list and m_listLayout, and rebuildList uses all three. A negative topShown is taken as 0,
// which hides all top rows until more are asked for.
AutomationSection::AutomationSection(AutomationInput input, double scale,
                                     std::optional<double> codeLimit, int topShown,
                                     base::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_input(std::move(input))
    , m_scale(scale)
    , m_codeLimit(codeLimit)
    , m_topShown(std::max(0, topShown))
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("automationSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(summaryBlock());
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("automationList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(4);
    column->addWidget(m_list);
    rebuildList();
    // Set only after the first rebuildList, so a section that starts out expanded appears open at
    // once instead of sliding.
    m_built = true;
    // Every section follows the one stored choice, wherever it was made.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kExpandedKey) {
            rebuildList();
        }
    });
}

bool AutomationSection::isExpanded() const
{
    return m_preferences.boolValue(kExpandedKey).value_or(false);
}

void AutomationSection::toggleExpanded()
{
    // Nothing is redrawn from here. This section's list moves when the change handler from the
    // constructor sees the key, the same route by which the other sections follow.
    m_preferences.setBool(kExpandedKey, !isExpanded());
}

void AutomationSection::toggleShowsAllTop()
{
    m_showsAllTop = !m_showsAllTop;
    // The row choice belongs to this section alone and is not stored. The open state has not
    // changed, so rebuildList swaps the rows in place without a slide.
    rebuildList();
}

std::optional<double> AutomationSection::weeklyLimitShare(const AutomationInput& input,
                                                          double scale,
                                                          std::optional<double> codeLimit)
{
    const double fraction = automatedCostShare(input.summary);
    double share = 0.0;
    if (codeLimit) {
        share = std::clamp(*codeLimit, 0.0, 100.0) * fraction;
    } else if (input.weeklyUsedPercent) {
        share = scale * std::max(0.0, *input.weeklyUsedPercent) * fraction;
    } else {
        return std::nullopt;
    }
    // NaN from a damaged limit figure fails this test too.
    if (!(share >= 0.1)) {
        return std::nullopt;
    }
    return share;
}

// Falls back to dollars when there is no limit share to show: 21 dollars over 7 elapsed days are
// told as 3 a day. The lead and the tail carry their own spaces, because the three runs are joined
// without any.
AutomationSection::Headline AutomationSection::headline(const AutomationInput& input, double scale,
                                                        std::optional<double> codeLimit)
{
    if (const std::optional<double> share = weeklyLimitShare(input, scale, codeLimit)) {
        return {QStringLiteral("Automation used about "), percentText(*share),
                QStringLiteral(" of your weekly limit")};
    }
    return {QStringLiteral("Automation cost about "),
            widgets::formatCompactDollars(input.summary.automatedCost / input.summary.elapsedDays),
            QStringLiteral(" a day at API prices")};
}

QString AutomationSection::caption(const AutomationInput& input, double scale,
                                   std::optional<double> codeLimit)
{
    // The same test as in headline, so the daily percentage appears exactly when the headline
    // speaks of the limit. A share of 7 after 3.5 days reads as 2.0% a day.
    if (const std::optional<double> share = weeklyLimitShare(input, scale, codeLimit)) {
        return QStringLiteral("About ") + percentText(*share / input.summary.elapsedDays) +
               QStringLiteral(" a day · estimated from Claude Code's logs");
    }
    return QStringLiteral("Estimated from Claude Code's logs");
}

// Small values keep one decimal and larger ones none. Zero is not caught by the first test and
// reads "0.0%", so "<0.1%" always means that something was spent.
QString AutomationSection::percentText(double percent)
{
    if (percent > 0.0 && percent < 0.1) {
        return QStringLiteral("<0.1%");
    }
    if (percent >= 10.0) {
        // std::round takes halves away from zero.
        return QString::number(std::round(percent), 'f', 0) + QLatin1Char('%');
    }
    return QString::asprintf("%.1f%%", percent);
}

// With 8 top entries, 3 shown and 4 others this is 5 + 4 = 9. When fewer entries exist than
// topShown, the first part stays at 0 and does not eat into the others. The result does not depend
// on whether the rows are currently unfolded.
qint64 AutomationSection::hiddenCount(const ClaudeAutomation::Summary& summary, int topShown)
{
    return std::max<qint64>(0, summary.top.size() - topShown) + summary.otherCount;
}

// Called once, from the constructor. It also sets m_details, whose text and icon are left blank
// here and filled in by rebuildList and setChevron.
QWidget* AutomationSection::summaryBlock()
{
    const QPalette& pal = palette();
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("automationSummary"));
    block->setToolTip(kSectionTip);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    const Headline head = headline(m_input, m_scale, m_codeLimit);
    const QColor secondary = ui::kit::secondaryText(pal);
    auto* headlineLine =
        new ui::kit::RunsLabel({{head.lead, QFont::Normal, secondary},
                                {head.figure, QFont::DemiBold, pal.color(QPalette::WindowText)},
                                {head.tail, QFont::Normal, secondary}},
                               ui::kit::caption2Font(), block);
    headlineLine->setMinimumScale(kLineScale);
    headlineLine->setObjectName(QStringLiteral("automationHeadline"));
    line->addWidget(headlineLine);
    // Keeps at least 4 between headline and button and takes up the spare width, which holds the
    // button at the right edge.
    line->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_details = automationTextButton(QStringLiteral("details"), block);
    m_details->setFont(forecastui::systemFont(9.5, QFont::Medium));
    m_details->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The chevron follows the text.
    m_details->setLayoutDirection(Qt::RightToLeft);
    connect(m_details, &QToolButton::clicked, this, &AutomationSection::toggleExpanded);
    line->addWidget(m_details, 0, Qt::AlignBaseline);
    column->addLayout(line);
    column->addWidget(automationLine(caption(m_input, m_scale, m_codeLimit),
                                     forecastui::systemFont(9), ui::kit::tertiaryText(pal), block,
                                     QStringLiteral("automationCaption")));
    return block;
}

void AutomationSection::clearList()
{
    // The show-more button reaches here through a queued call, so nothing below is mid-signal.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // takeAt only hands the item over, so both the widget and its item are deleted here. The
        // widget goes first because it is reached through the item.
        delete item->widget();
        delete item;
    }
}

void AutomationSection::setChevron()
{
    // "chevron.down" turned with the list: half a turn once open.
    const double ratio = devicePixelRatioF();
    const QPixmap symbol = system::symbolPixmap(QStringLiteral("chevron.down"), kChevronSide,
                                                ui::kit::secondaryText(palette()), ratio);
    // Sized in device pixels, then given the ratio so that painting goes on in logical units: at
    // ratio 2 the 14 by 14 pixmap is painted as 7 by 7.
    QPixmap turned(QSize(kChevronSide, kChevronSide) * ratio);
    turned.setDevicePixelRatio(ratio);
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the middle, turning, and drawing from minus half a side spins the
    // chevron about its own centre. Without the shift it would swing around the corner and out of
    // the pixmap.
    painter.translate(kChevronSide / 2.0, kChevronSide / 2.0);
    painter.rotate(chevronDegrees());
    painter.drawPixmap(QPointF(-kChevronSide / 2.0, -kChevronSide / 2.0), symbol);
    painter.end();
    m_details->setIcon(turned);
    m_details->setIconSize(QSize(kChevronSide, kChevronSide));
}

// The one place that changes m_presence, so the list's look and the chevron cannot drift apart. At
// rest the list has no effect, the cast gives null and only the chevron is redrawn.
void AutomationSection::setPresence(double presence)
{
    m_presence = std::clamp(presence, 0.0, 1.0);
    if (auto* effect = dynamic_cast<ListMotionEffect*>(m_list->graphicsEffect())) {
        effect->setPresence(m_presence);
    }
    setChevron();
}

// Starts from m_presence as last drawn, so a change of mind midway does not jump: a list closing
// at 0.4 that is opened again runs from 0.4 to 1. The animation is made once and reused for both
// directions.
void AutomationSection::moveList(double target)
{
    if (!m_motion) {
        m_motion = new ui::kit::SpringAnimation(kListSpring, this);
        m_motion->setObjectName(QStringLiteral("automationListMotion"));
        connect(m_motion, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setPresence(value.toDouble()); });
        connect(m_motion, &QAbstractAnimation::finished, this, [this] {
            // At rest nothing stands between the list and the screen.
            m_list->setGraphicsEffect(nullptr);
            // Read when the slide ends, not when it began, because this one handler serves opening
            // and closing alike. Only a list that is still meant to be closed loses its rows.
            if (!m_shownExpanded) {
                clearList();
                m_list->setVisible(false);
            }
        });
    }
    m_motion->stop();
    if (!m_list->graphicsEffect()) {
        auto* effect = new ListMotionEffect(m_list);
        // The presence goes in before the effect is installed, so the first frame already matches
        // where the list stands.
        effect->setPresence(m_presence);
        m_list->setGraphicsEffect(effect);
    }
    m_motion->setStartValue(m_presence);
    m_motion->setEndValue(target);
    m_motion->start();
}

// Brings the button text, the rows and the visibility in line with the stored choice. It runs at
// construction, on each change of the key and when the row count is toggled, so it must cope with
// being called while a slide is under way.
void AutomationSection::rebuildList()
{
    const bool expanded = isExpanded();
    // True only when a finished section really changes state. A change signal that repeats the
    // current value refreshes without starting a slide.
    const bool turning = m_built && expanded != m_shownExpanded;
    m_shownExpanded = expanded;
    m_details->setText(expanded ? QStringLiteral("Hide") : QStringLiteral("Details"));
    m_details->setAccessibleDescription(expanded ? QStringLiteral("Hides the top automations")
                                                 : QStringLiteral("Shows the top automations"));
    if (!expanded) {
        if (turning) {
            moveList(0.0); // the rows stay while they leave
            return;
        }
        // Closed with nothing to animate: a slide still running is stopped first, or its next step
        // would raise the presence again after it is set to 0 below.
        if (m_motion) {
            m_motion->stop();
        }
        m_list->setGraphicsEffect(nullptr);
        clearList();
        m_list->setVisible(false);
        setPresence(0.0);
        return;
    }
    clearList();
    m_list->setVisible(true);
    if (turning) {
        moveList(1.0);
    } else if (!m_motion || m_motion->state() != QAbstractAnimation::Running) {
        setPresence(1.0);
    }
    const QPalette& pal = palette();
    const ClaudeAutomation::Summary& summary = m_input.summary;
    m_listLayout->addWidget(
        automationLine(QStringLiteral("Sessions this week: %1 started automatically, %2 by you")
                           .arg(summary.automatedSessions)
                           .arg(summary.humanSessions),
                       ui::kit::caption2Font(), ui::kit::secondaryText(pal), m_list,
                       QStringLiteral("automationSessions")));
    // Without top entries the list ends after the session counts, and neither the row for the
    // others nor the show-more button is made.
    if (summary.top.isEmpty()) {
        return;
    }
    auto* headerRow = new QWidget(m_list);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 4, 0, 0);
    header->addWidget(automationLabel(QStringLiteral("Top automations"),
                                      ui::kit::caption2Font(QFont::Medium),
                                      ui::kit::secondaryText(pal), headerRow));
    header->addStretch(1);
    header->addWidget(automationLabel(QStringLiteral("Share of this week"),
                                      forecastui::systemFont(9), ui::kit::tertiaryText(pal),
                                      headerRow));
    m_listLayout->addWidget(headerRow);
    const qsizetype shown =
        m_showsAllTop ? summary.top.size() : std::min<qsizetype>(summary.top.size(), m_topShown);
    for (qsizetype index = 0; index < shown; ++index) {
        const ClaudeAutomation::TopAutomation& top = summary.top[index];
        QWidget* row = automationRow(top.label, top.runs, top.cost, m_list);
        row->setObjectName(QStringLiteral("top.") + top.key);
        m_listLayout->addWidget(row);
    }
    // The others are summed up in one row only once all top rows are out, and only if their cost
    // reaches 0.005. Below that they still count in hiddenCount.
    if (m_showsAllTop && summary.otherCount >= 1 && summary.otherCost >= 0.005) {
        const QString label = summary.otherCount == 1
                                  ? QStringLiteral("1 other automation")
                                  : QStringLiteral("%1 other automations").arg(summary.otherCount);
        QWidget* row = automationRow(label, std::nullopt, summary.otherCost, m_list);
        row->setObjectName(QStringLiteral("otherAutomations"));
        m_listLayout->addWidget(row);
    }
    // Measured against m_topShown rather than the rows just added, so the button is still there to
    // fold the list again once everything shows.
    const qint64 hidden = hiddenCount(summary, m_topShown);
    if (hidden >= 1) {
        QToolButton* more = automationTextButton(QStringLiteral("showMore"), m_list);
        more->setFont(forecastui::systemFont(9, QFont::Medium));
        more->setText(m_showsAllTop ? QStringLiteral("Show fewer")
                                    : QStringLiteral("Show %1 more").arg(hidden));
        // The slot rebuilds the list and deletes this very button. Queued, it runs after the click
        // has been fully handled; a direct call would destroy the button while it is emitting.
        connect(more, &QToolButton::clicked, this, &AutomationSection::toggleShowsAllTop,
                Qt::QueuedConnection);
        m_listLayout->addWidget(more, 0, Qt::AlignLeft);
    }
}

QWidget* AutomationSection::automationRow(const QString& label, std::optional<qint64> runs,
                                          double cost, QWidget* parent) const
{
    const QPalette& pal = palette();
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The row sets its digits in cells, so runs and shares line up from row to row.
    const QFont font = ui::kit::caption2Font();
    ui::kit::ElidedLabel* name =
        ui::kit::elidedTextLabel(label, font, pal.color(QPalette::WindowText), row);
    name->setMonospacedDigits(true);
    name->setObjectName(QStringLiteral("automationLabel"));
    line->addWidget(name, 1);
    // The row for the other automations passes no run count. It then gets no run label, as does a
    // count of 0.
    if (runs && *runs >= 1) {
        const QString runText =
            *runs == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(*runs);
        QLabel* runLabel =
            ui::kit::tabularTextLabel(runText, font, ui::kit::tertiaryText(pal), row);
        runLabel->setObjectName(QStringLiteral("automationRuns"));
        line->addWidget(runLabel);
    }
    const double total = m_input.summary.automatedCost + m_input.summary.humanCost;
    // The row's part of all Claude Code cost, scaled to the week's whole usage: a cost of 2 out of
    // 20 at scale 0.5 gives 5.0%. The code limit plays no part here, so rows need not add up to
    // the headline's figure. A total of 0 gives 0.0%.
    const double share = total > 0.0 ? cost / total * m_scale * 100.0 : 0.0;
    QLabel* percent =
        ui::kit::tabularTextLabel(percentText(share), font, ui::kit::secondaryText(pal), row);
    percent->setObjectName(QStringLiteral("automationShare"));
    // A common minimum width and right alignment keep short and long percentages ending at the
    // same edge.
    percent->setMinimumWidth(30);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(percent);
    row->setToolTip(label + QLatin1Char('\n') + widgets::formatCompactDollars(cost) +
                    QStringLiteral(" API-equivalent this week"));
    row->setAccessibleName(label);
    return row;
}

} // namespace quillmere::automation
