/*
 * Shows past weeks side by side, each as a percentage over the day it ended, next to a caption
 * with their average. The constructor does all the work in one pass over the summary: it adds the
 * widgets and collects the same texts for the spoken name. Whether a week's figure is a lower
 * bound or rebuilt decides the sign before it and the wording of its tool tip.
 */
#include "ui/forecast/PastWeeksRow.h"

#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::forecast {

namespace model = quillmere::forecast;

namespace {

QLabel* shown(QLabel* widget, const QString& text, const QColor& color)
{
    widget->setText(text);
    setTextColor(widget, color);
    return widget;
}

QLabel* label(const QString& text, double points, QFont::Weight weight, const QColor& color,
              QWidget* parent)
{
    return shown(smallLabel(points, weight, parent), text, color);
}

// A figure: its digits in cells, so the weeks' figures line up whatever the font.
QLabel* figure(const QString& text, double points, QFont::Weight weight, const QColor& color,
               QWidget* parent)
{
    return shown(figureLabel(points, weight, parent), text, color);
}

// Converts to the calendar's local time first, so the day and the time shown belong to the same
// zone. The order of month and day is fixed, while the names and the time format follow the
// locale.
QString moment(base::Instant instant, const base::Calendar& calendar, const QLocale& locale)
{
    const QDateTime local = calendar.local(instant);
    return locale.toString(local, QStringLiteral("MMM d")) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

QString pastWeekPercentText(const model::PastWeek& week)
{
    // A figure known only as a minimum gets the sign in front, so 66 reads "≥66%". Rebuilt weeks
    // are not marked here; only the tool tip tells them apart.
    return (week.isLowerBound ? QStringLiteral("\u2265") : QString()) + roundedText(week.percent) +
           QLatin1Char('%');
}

QString pastWeekHelp(const model::PastWeek& week, const base::Calendar& calendar,
                     const QLocale& locale)
{
    const QString ended = QStringLiteral("Week ended ") + moment(week.endedAt, calendar, locale);
    const QString p = roundedText(week.percent);
    // The case with both flags must come first, since either single test below would also match it
    // and drop half of the explanation.
    if (week.isRebuilt && week.isLowerBound) {
        return ended + QStringLiteral(". At least ") + p +
               QStringLiteral("%, from daily totals: the app was not watching at the end.");
    }
    if (week.isRebuilt) {
        return ended + QStringLiteral(". About ") + p +
               QStringLiteral("%, rebuilt from daily totals.");
    }
    if (week.isLowerBound) {
        // Without a last sighting the week's end stands in for it, so the sentence always has a
        // date.
        return ended + QStringLiteral(". Last seen at ") + p + QStringLiteral("% on ") +
               moment(week.lastSeen.value_or(week.endedAt), calendar, locale) +
               QStringLiteral(", so it may have gone higher.");
    }
    return ended + QStringLiteral(" at ") + p + QStringLiteral("%.");
}

PastWeeksRow::PastWeeksRow(const model::PastWeeksSummary& summary, bool showsLabel, QWidget* parent)
    : QWidget(parent)
{
    // One calendar and one locale serve all the cells, so each day label and its tool tip agree on
    // the date.
    const base::Calendar calendar;
    const QLocale locale;
    // Read out as one element: the caption, then each week's figure and day.
    QStringList spoken;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* caption = new QVBoxLayout;
    caption->setSpacing(2);
    // Without the label the average becomes the first line, and the spoken text starts with it
    // too.
    if (showsLabel) {
        caption->addWidget(label(QStringLiteral("Past weeks"), 9, QFont::Normal,
                                 kit::secondaryText(palette()), this));
        spoken.append(QStringLiteral("Past weeks"));
    }
    const QString average =
        QStringLiteral("avg ") + roundedText(summary.averagePercent()) + QLatin1Char('%');
    caption->addWidget(figure(average, 9, QFont::Normal, kit::tertiaryText(palette()), this));
    spoken.append(average);
    caption->addStretch(1);
    row->addLayout(caption);

    auto* weeks = new QHBoxLayout;
    weeks->setSpacing(4);
    for (const model::PastWeek& week : summary.weeks) {
        auto* cell = new QWidget(this);
        cell->setToolTip(pastWeekHelp(week, calendar, locale));
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        const QString percent = pastWeekPercentText(week);
        const QString day = locale.toString(calendar.local(week.endedAt), QStringLiteral("MMM d"));
        column->addWidget(
            figure(percent, 10, QFont::DemiBold, palette().color(QPalette::WindowText), cell), 0,
            Qt::AlignHCenter);
        column->addWidget(label(day, 8, QFont::Normal, kit::tertiaryText(palette()), cell), 0,
                          Qt::AlignHCenter);
        // Equal stretch shares the spare width evenly among the weeks.
        weeks->addWidget(cell, 1);
        spoken.append(percent + QLatin1Char(' ') + day);
    }
    row->addLayout(weeks, 1);
    // Joins the parts in the order they are seen, for instance "Past weeks, avg 62%, 58% Mar 3,
    // ≥66% Mar 10".
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

} // namespace quillmere::ui::forecast
