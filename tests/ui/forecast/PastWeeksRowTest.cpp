/*
 * Checks how a finished week's usage is put into words: the short percent text, the longer help
 * sentence and the row of labels built from a summary. The help cases run as a table in which the
 * lower-bound and rebuilt flags, with an optional last sighting, select the sentence. The row
 * tests build the widget from literal weeks and read it back through its child labels and its
 * accessible name. Each week is placed relative to one fixed instant, and the help text gets UTC
 * and US English passed in, so its expected dates do not follow the machine's settings.
 */
#include "ui/forecast/PastWeeksRow.h"

#include "support/DigitCells.h"
#include "support/TableTest.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::forecast {
namespace {

namespace model = quillmere::forecast;

const base::Calendar kPastWeeksUtc = base::Calendar::utc();
const QLocale kPastWeeksLocale{QLocale::English, QLocale::UnitedStates};
const base::Instant kEnded = kPastWeeksUtc.startOfDay(QDate(2027, 3, 8)) + 9 * 3600.0;

struct HelpCase {
    const char* name;
    double percent;
    bool lowerBound;
    bool rebuilt;
    // When false, lastSeen stays empty and a lower-bound sentence falls back to the week's end as
    // the time of the last sighting.
    bool seen;
    const char* figure;
    const char* help;
};

const HelpCase kHelpCases[] = {
    {"Watched", 99.5, false, false, true, "100%", "Week ended Mar 8 9:00 AM at 100%."},
    {"LowerBound", 87.4, true, false, true, "\u226587%",
     "Week ended Mar 8 9:00 AM. Last seen at 87% on Mar 6 9:00 AM, so it may have gone higher."},
    {"LowerBoundUnseen", 87.4, true, false, false, "\u226587%",
     "Week ended Mar 8 9:00 AM. Last seen at 87% on Mar 8 9:00 AM, so it may have gone higher."},
    {"Rebuilt", 40, false, true, false, "40%",
     "Week ended Mar 8 9:00 AM. About 40%, rebuilt from daily totals."},
    {"RebuiltLowerBound", 40, true, true, false, "\u226540%",
     "Week ended Mar 8 9:00 AM. At least 40%, from daily totals: the app was not watching at "
     "the end."},
};

class PastWeekHelpTest : public ::quillmere::testing::TableTest<HelpCase> {};

TABLE_TEST_P(PastWeekHelpTest, SaysHowSureTheFigureIs)
{
    const HelpCase& c = GetParam();
    model::PastWeek week{kEnded, c.percent, std::nullopt, c.lowerBound, c.rebuilt};
    if (c.seen) {
        // Two days before Mar 8 9:00 AM gives the Mar 6 9:00 AM that the LowerBound case expects.
        week.lastSeen = kEnded - 2 * 86400.0;
    }
    EXPECT_EQ(pastWeekPercentText(week), QString::fromUtf8(c.figure));
    // Qt may put a narrow space before AM; compare with plain spaces.
    QString help = pastWeekHelp(week, kPastWeeksUtc, kPastWeeksLocale);
    help.replace(QChar(0x202f), QLatin1Char(' '));
    EXPECT_EQ(help, QString::fromUtf8(c.help));
}

INSTANTIATE_TABLE(Cases, PastWeekHelpTest, kHelpCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Gathers label texts at any depth, because findChildren searches recursively by default; hidden
// labels are included too.
QStringList texts(const QWidget& widget)
{
    QStringList list;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        list.append(label->text());
    }
    return list;
}

TEST(PastWeeksRowTest, ShowsTheCaptionOnlyWhenAsked)
{
    const model::PastWeeksSummary one{{model::PastWeek{kEnded, 63.5, kEnded, false, false}}};
    const PastWeeksRow plain(one, false);
    EXPECT_FALSE(texts(plain).contains(QStringLiteral("Past weeks")));
    // With one week the average is that week's own 63.5, and the half rounds up to 64.
    EXPECT_TRUE(texts(plain).contains(QStringLiteral("avg 64%")));
    const PastWeeksRow labelled(one, true);
    EXPECT_TRUE(texts(labelled).contains(QStringLiteral("Past weeks")));
}

// The average and the weeks' figures set their digits in cells, so the figures line up and
// hold still whatever the font; the caption and the days are words and dates as set.
TEST(PastWeeksRowTest, TheFiguresSetTheirDigitsInCells)
{
    // The average is (40 + 81) / 2 = 60.5, shown as 61%: a lower bound enters it at its plain
    // value, while its own cell still carries the sign.
    const model::PastWeeksSummary two{{model::PastWeek{kEnded - 7 * 86400.0, 40, {}, true, true},
                                       model::PastWeek{kEnded, 81, kEnded, false, false}}};
    const PastWeeksRow row(two, true);
    for (const char* figure : {"avg 61%", "\u226540%", "81%"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(row, QString::fromUtf8(figure)));
    }
    EXPECT_FALSE(quillmere::testing::setsDigitsInCells(row, QStringLiteral("Past weeks")));
}

TEST(PastWeeksRowTest, ReadsOutAsOneElement)
{
    const model::PastWeeksSummary two{{model::PastWeek{kEnded - 7 * 86400.0, 40, {}, true, true},
                                       model::PastWeek{kEnded, 81, kEnded, false, false}}};
    const PastWeeksRow row(two, true);
    // The cells' days follow the program's own locale and zone, so only the figures are pinned.
    const QStringList parts = row.accessibleName().split(QStringLiteral(", "));
    // Caption, average and two weeks make four parts. The assertion ends the test on another
    // count, since the indexing below would otherwise run past the list.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QStringLiteral("Past weeks"));
    EXPECT_EQ(parts[1], QStringLiteral("avg 61%"));
    EXPECT_TRUE(parts[2].startsWith(QString::fromUtf8("\u226540% ")));
    EXPECT_TRUE(parts[3].startsWith(QStringLiteral("81% ")));
}

} // namespace
} // namespace quillmere::ui::forecast
