/*
 * Checks the automation section and the card around it, first through static functions that turn
 * plain figures into text, then through built widgets. The figures start in sectionInput, which
 * listInput extends with session counts and rows, and go into an AutomationSection or
 * AutomationCard whose children are then looked up by object name, so renaming a child breaks
 * these tests. Whether the list is open is read from the preference QM.automation.expanded, which
 * a test sets before it builds a section that should start open. Animations are moved to their end
 * by hand, so nothing here waits on real time. The card tests also save pictures to be looked at.
 */
#include "ui/automation/AutomationSection.h"

#include "base/Preferences.h"
#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/automation/AutomationCard.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spring.h"

#include <QApplication>
#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillmere::automation {
namespace {

// Builds an input with only the cost figures set; sessions, top rows and other automations keep
// their defaults until listInput fills them. `weeklyUsed` is a percentage from 0 to 100, and
// nullopt means there is no such figure. `elapsedDays` is the divisor of every "a day" figure: $14
// over the default 7 days reads as $2.00 a day.
AutomationInput sectionInput(double automated, double human, std::optional<double> weeklyUsed,
                             double elapsedDays = 7)
{
    AutomationInput input;
    input.summary.automatedCost = automated;
    input.summary.humanCost = human;
    input.summary.elapsedDays = elapsedDays;
    input.weeklyUsedPercent = weeklyUsed;
    input.periodLabel = QStringLiteral("This week");
    return input;
}

// One set of figures with the two lines of text it must give. `scale` multiplies the share taken
// from `weeklyUsed`, while `codeLimit`, when it holds a value, takes the place of `weeklyUsed`.
struct HeadlineCase {
    const char* name;
    double automated;
    double human;
    std::optional<double> weeklyUsed;
    double elapsedDays;
    double scale;
    std::optional<double> codeLimit;
    const char* headline;
    const char* caption;
};

// The share is automated / (automated + human), times the used percentage and the scale: 1 of 4
// dollars at 40% used is 10%, and over 4 days that is 2.5% a day. With a code limit of 20 the same
// quarter gives 5.0%, where the 90 of weekly use would have given 22.5%. A code limit of -5 leads
// to the cost wording even though a weekly figure of 50 is there, so there is no falling back from
// one to the other. The border is 0.1%: 0.9% of 9 is 0.081 and gives the cost, 1% of 10 is kept.
const HeadlineCase kHeadlineCases[] = {
    {"NoLimitFigureGivesTheDailyCost", 14, 0, std::nullopt, 7, 1, std::nullopt,
     "Automation cost about $2.00 a day at API prices", "Estimated from Claude Code's logs"},
    {"WeeklyUsedQuarterAutomated", 1, 3, 40, 4, 1, std::nullopt,
     "Automation used about 10% of your weekly limit",
     "About 2.5% a day · estimated from Claude Code's logs"},
    {"ScaleShrinksTheShare", 1, 1, 40, 7, 0.5, std::nullopt,
     "Automation used about 10% of your weekly limit",
     "About 1.4% a day · estimated from Claude Code's logs"},
    {"CodeLimitWinsOverWeeklyUsed", 1, 3, 90, 7, 1, 20,
     "Automation used about 5.0% of your weekly limit",
     "About 0.7% a day · estimated from Claude Code's logs"},
    {"CodeLimitCappedAtAHundred", 1, 0, std::nullopt, 7, 1, 130,
     "Automation used about 100% of your weekly limit",
     "About 14% a day · estimated from Claude Code's logs"},
    {"NegativeCodeLimitGivesTheCost", 7, 0, 50, 7, 1, -5,
     "Automation cost about $1.00 a day at API prices", "Estimated from Claude Code's logs"},
    {"NegativeWeeklyUsedGivesTheCost", 7, 0, -20, 7, 1, std::nullopt,
     "Automation cost about $1.00 a day at API prices", "Estimated from Claude Code's logs"},
    {"ShareUnderATenthGivesTheCost", 0.9, 99.1, 9, 1, 1, std::nullopt,
     "Automation cost about $0.90 a day at API prices", "Estimated from Claude Code's logs"},
    {"ShareOfATenthIsKept", 1, 99, 10, 1, 1, std::nullopt,
     "Automation used about 0.1% of your weekly limit",
     "About 0.1% a day · estimated from Claude Code's logs"},
    {"NothingSpentGivesTheCost", 0, 0, 80, 7, 1, std::nullopt,
     "Automation cost about $0.00 a day at API prices", "Estimated from Claude Code's logs"},
};

class AutomationHeadlineTest : public ::quillmere::testing::TableTest<HeadlineCase> {};

TABLE_TEST_P(AutomationHeadlineTest, SpeaksOfTheLimitShareOrTheDailyCost)
{
    // Both texts get the same input, scale and code limit, because the pair must agree: a headline
    // about the limit goes with a caption holding the daily percentage, and a headline about cost
    // goes with the bare estimate note.
    const HeadlineCase& c = GetParam();
    const AutomationInput input = sectionInput(c.automated, c.human, c.weeklyUsed, c.elapsedDays);
    EXPECT_EQ(AutomationSection::headline(input, c.scale, c.codeLimit).text(),
              QString::fromUtf8(c.headline));
    // The expected captions hold a middle dot outside ASCII, so they have to be decoded as UTF-8;
    // read as Latin-1 they would not match.
    EXPECT_EQ(AutomationSection::caption(input, c.scale, c.codeLimit),
              QString::fromUtf8(c.caption));
}

INSTANTIATE_TABLE(Cases, AutomationHeadlineTest, kHeadlineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PercentCase {
    const char* name;
    double percent;
    const char* text;
};

// The number of decimals is chosen from the value before rounding: 9.96 is still below ten, so it
// keeps one decimal and reads "10.0%", while 10.5 is written whole and rounds up to "11%". Exactly
// zero is "0.0%"; only something above zero and below a tenth becomes "<0.1%".
const PercentCase kPercentCases[] = {
    {"Zero", 0, "0.0%"},          {"BelowATenth", 0.09, "<0.1%"},
    {"ATenth", 0.1, "0.1%"},      {"JustUnderTen", 9.96, "10.0%"},
    {"TenAndAHalf", 10.5, "11%"}, {"Twelve", 12.4, "12%"},
};

class AutomationPercentTest : public ::quillmere::testing::TableTest<PercentCase> {};

TABLE_TEST_P(AutomationPercentTest, WritesOneDecimalBelowTenAndWholeAbove)
{
    EXPECT_EQ(AutomationSection::percentText(GetParam().percent),
              QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, AutomationPercentTest, kPercentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Without spend the plain division would be 0 / 0, so the share has to be settled as 0 before
// dividing. The 0.25 can be compared exactly because a quarter has an exact binary form.
TEST(AutomationSectionTest, AutomatedShareIsZeroWithoutSpendOrWithBrokenFigures)
{
    EXPECT_EQ(automatedCostShare(sectionInput(0, 0, std::nullopt).summary), 0.0);
    EXPECT_EQ(automatedCostShare(sectionInput(1, 3, std::nullopt).summary), 0.25);
    EXPECT_EQ(automatedCostShare(sectionInput(std::nan(""), 3, std::nullopt).summary), 0.0);
    // A code limit that is not a number gives no share at all rather than a share of 0, which lets
    // the caller tell "unknown" from "none".
    EXPECT_EQ(
        AutomationSection::weeklyLimitShare(sectionInput(1, 1, std::nullopt), 1, std::nan("")),
        std::nullopt);
}

// The key ends up in the row's object name, "top.a" for key "a", which is how the tests find a row
// again. Keys and labels must stay plain ASCII or Latin-1 here.
ClaudeAutomation::TopAutomation topRow(const char* key, const char* label, double cost, qint64 runs)
{
    ClaudeAutomation::TopAutomation row;
    row.key = QString::fromLatin1(key);
    row.label = QString::fromLatin1(label);
    row.cost = cost;
    row.runs = runs;
    return row;
}

// Five top automations, seven more beyond them, out of $20 of Claude Code cost.
AutomationInput listInput(double otherCost)
{
    AutomationInput input = sectionInput(10, 10, 40);
    input.summary.automatedSessions = 12;
    input.summary.humanSessions = 5;
    // The run counts cover the three forms a row can take: several runs, exactly one, and none.
    // RowsShowRunsAndTheirShareOfTheWeek reads them from rows a, b and c, which are also the three
    // rows visible before "Show more", so changing their order or counts changes that test.
    input.summary.top = {topRow("a", "Nightly triage", 4, 7), topRow("b", "Release notes", 2, 1),
                         topRow("c", "Lint sweep", 1, 0), topRow("d", "Docs sync", 0.5, 2),
                         topRow("e", "Dependency bump", 0.25, 1)};
    input.summary.otherCount = 7;
    input.summary.otherCost = otherCost;
    return input;
}

// Names the row widgets that exist under the section, in the order of its object tree. Visibility
// is not looked at, so an empty result means that the rows are not in the tree, not merely that
// they are hidden.
QStringList shownRows(const AutomationSection& section)
{
    QStringList names;
    for (const QWidget* row : section.findChildren<QWidget*>()) {
        if (row->objectName().startsWith(QStringLiteral("top.")) ||
            row->objectName() == u"otherAutomations") {
            names.append(row->objectName());
        }
    }
    return names;
}

// Gives a marker text when there is no such label, so that a missing child fails the comparison
// with a readable message instead of a null dereference, and can be told from a label without
// text.
QString childText(const QWidget& parent, const QString& name)
{
    const QLabel* label = parent.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("(none)");
}

// Gives each test a preferences file in a temporary home of its own, so an expanded state stored
// by one test does not reach the next. `m_home` must stay declared before `m_preferences`, whose
// path is made from it and which is destroyed first.
class AutomationSectionListTest : public ::testing::Test {
protected:
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
};

TEST_F(AutomationSectionListTest, ClosedByDefaultAndOpenedForEverySection)
{
    AutomationSection first(listInput(1), 1, std::nullopt, 3, m_preferences);
    // Made before the click on the first section, so it can only open by following the shared
    // preference while it is alive, not by reading it when built.
    AutomationSection second(listInput(1), 1, std::nullopt, 3, m_preferences);
    const auto* details = first.findChild<QToolButton*>(QStringLiteral("details"));
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(first.isExpanded());
    EXPECT_EQ(details->text(), QStringLiteral("Details"));
    EXPECT_EQ(details->accessibleDescription(), QStringLiteral("Shows the top automations"));
    // A closed section has no rows in its tree at all.
    EXPECT_TRUE(shownRows(first).isEmpty());

    first.findChild<QToolButton*>(QStringLiteral("details"))->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.automation.expanded")), true);
    EXPECT_EQ(details->text(), QStringLiteral("Hide"));
    EXPECT_EQ(details->accessibleDescription(), QStringLiteral("Hides the top automations"));
    // The second section was never clicked, yet it holds its rows now. There are three of the five
    // because the constructor was given 3 as the number of top rows to show.
    EXPECT_EQ(shownRows(second), (QStringList{QStringLiteral("top.a"), QStringLiteral("top.b"),
                                              QStringLiteral("top.c")}));
    EXPECT_EQ(childText(second, QStringLiteral("automationSessions")),
              QStringLiteral("Sessions this week: 12 started automatically, 5 by you"));
}

// Follows one opening and one closing of the list. The same animation object is read after both
// toggles, so the section has to keep it when it stops; deleting it at its end would leave
// `motion` dangling here.
TEST_F(AutomationSectionListTest, ListSlidesInAndOutOnTheDetailsSpring)
{
    AutomationSection section(listInput(1), 1, std::nullopt, 3, m_preferences);
    // A section made open or closed shows itself at rest.
    EXPECT_EQ(section.findChild<ui::kit::SpringAnimation*>(), nullptr);
    EXPECT_EQ(section.chevronDegrees(), 0.0);

    section.toggleExpanded();
    auto* motion =
        section.findChild<ui::kit::SpringAnimation*>(QStringLiteral("automationListMotion"));
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->spring().response, 0.25);
    EXPECT_EQ(motion->spring().dampingFraction, 1.0);
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    // The end value is the openness the list moves to, 1 for open and 0 for closed, and the
    // chevron turns with it from 0 to 180 degrees.
    EXPECT_EQ(motion->endValue().toDouble(), 1.0);
    const QWidget* list = section.findChild<QWidget*>(QStringLiteral("automationList"));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->graphicsEffect(), nullptr); // fading and moving in from the top edge
    // Jumping to the full duration finishes the motion at once, without an event loop, and the
    // section's work for the end of the motion has to be done by the time this returns.
    motion->setCurrentTime(motion->duration());
    EXPECT_EQ(section.chevronDegrees(), 180.0);
    EXPECT_EQ(list->graphicsEffect(), nullptr); // at rest nothing stands between

    // Closing keeps the rows while they leave, then hides them.
    section.toggleExpanded();
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    EXPECT_EQ(motion->endValue().toDouble(), 0.0);
    EXPECT_FALSE(list->isHidden());
    EXPECT_EQ(shownRows(section).size(), 3);
    motion->setCurrentTime(motion->duration());
    EXPECT_TRUE(list->isHidden());
    // Checked straight after the jump with no event loop turn between, so the rows must already be
    // out of the section's tree; hiding the list alone would still leave three names.
    EXPECT_TRUE(shownRows(section).isEmpty());
    EXPECT_EQ(section.chevronDegrees(), 0.0);
}

TEST_F(AutomationSectionListTest, ShowMoreRevealsTheRestAndTheOthers)
{
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationSection section(listInput(1), 1, std::nullopt, 3, m_preferences);
    auto* more = section.findChild<QToolButton*>(QStringLiteral("showMore"));
    ASSERT_NE(more, nullptr);
    // Nine is the two top rows beyond the first three plus the seven other automations, although
    // those seven share a single row once the list is whole.
    EXPECT_EQ(more->text(), QStringLiteral("Show 9 more"));

    section.toggleShowsAllTop();
    QApplication::processEvents();
    EXPECT_EQ(shownRows(section),
              (QStringList{QStringLiteral("top.a"), QStringLiteral("top.b"),
                           QStringLiteral("top.c"), QStringLiteral("top.d"),
                           QStringLiteral("top.e"), QStringLiteral("otherAutomations")}));
    const QWidget* others = section.findChild<QWidget*>(QStringLiteral("otherAutomations"));
    EXPECT_EQ(childText(*others, QStringLiteral("automationLabel")),
              QStringLiteral("7 other automations"));
    EXPECT_EQ(others->toolTip(),
              QStringLiteral("7 other automations\n$1.00 API-equivalent this week"));
    // Looked up again instead of read through `more`, so the check also holds if the toggle
    // replaced the button.
    EXPECT_EQ(section.findChild<QToolButton*>(QStringLiteral("showMore"))->text(),
              QStringLiteral("Show fewer"));
}

TEST_F(AutomationSectionListTest, RowsShowRunsAndTheirShareOfTheWeek)
{
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    // The scale of 0.5 applies to each row's share, but the 40% of weekly use does not: row a is 4
    // / 20 = 20% of the cost, halved to 10%. Multiplied by the weekly figure as well it would read
    // 4.0%.
    AutomationSection section(listInput(1), 0.5, std::nullopt, 3, m_preferences);
    const QWidget* nightly = section.findChild<QWidget*>(QStringLiteral("top.a"));
    ASSERT_NE(nightly, nullptr);
    EXPECT_EQ(childText(*nightly, QStringLiteral("automationRuns")), QStringLiteral("7 runs"));
    // $4 of $20 at half the week's usage: 10 %.
    EXPECT_EQ(childText(*nightly, QStringLiteral("automationShare")), QStringLiteral("10%"));
    EXPECT_EQ(nightly->toolTip(), QStringLiteral("Nightly triage\n$4.00 API-equivalent this week"));
    const QWidget* notes = section.findChild<QWidget*>(QStringLiteral("top.b"));
    EXPECT_EQ(childText(*notes, QStringLiteral("automationRuns")), QStringLiteral("1 run"));
    const QWidget* lint = section.findChild<QWidget*>(QStringLiteral("top.c"));
    // An automation with no recorded runs gets no runs label, rather than one saying "0 runs".
    EXPECT_EQ(lint->findChild<QLabel*>(QStringLiteral("automationRuns")), nullptr);
}

// A row sets its digits in cells, its name included, so runs and shares line up from row to row
// whatever the font.
TEST_F(AutomationSectionListTest, RowsSetTheirDigitsInCells)
{
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationSection section(listInput(1), 0.5, std::nullopt, 3, m_preferences);
    const QWidget* nightly = section.findChild<QWidget*>(QStringLiteral("top.a"));
    ASSERT_NE(nightly, nullptr);
    for (const char* name : {"automationLabel", "automationRuns", "automationShare"}) {
        const auto* text = dynamic_cast<const ui::kit::ElidedLabel*>(
            nightly->findChild<QLabel*>(QString::fromLatin1(name)));
        // The cast gives null for a plain QLabel of the same name as well as for a missing one, so
        // either stops the test here before the digits are asked about.
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(text->hasMonospacedDigits()) << name;
    }
}

// How many rows and others go in, and what the button and the opened list must make of them.
// `othersRowWhenAllShown` is about the state after the toggle, not the list as first built.
struct HiddenCase {
    const char* name;
    int topRows;
    qint64 otherCount;
    double otherCost;
    const char* button; // "" for none
    bool othersRowWhenAllShown;
};

// The button counts the top rows past the third plus `otherCount`, and never goes below zero: two
// rows where three fit give no button. The row for the others depends on their cost instead, with
// $0.004 too little and $0.005 enough. Two others at $0.004 therefore count towards "Show 2 more"
// but get no row of their own.
const HiddenCase kHiddenCases[] = {
    {"ExactlyTopShownNoOthers", 3, 0, 0, "", false},
    {"OthersTooSmallForARowStillCount", 3, 2, 0.004, "Show 2 more", false},
    {"OneOtherAutomation", 3, 1, 0.005, "Show 1 more", true},
    {"FewerRowsThanTopShown", 2, 0, 0, "", false},
};

// TableRow adds the table's parameter to a fixture that is already a ::testing::Test, which keeps
// the temporary preferences of the list tests available in each case.
class AutomationHiddenTest : public AutomationSectionListTest,
                             public ::quillmere::testing::TableRow<HiddenCase> {};

TABLE_TEST_P(AutomationHiddenTest, CountsWhatTheListHolds)
{
    const HiddenCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationInput input = listInput(c.otherCost);
    input.summary.top = input.summary.top.mid(0, c.topRows);
    input.summary.otherCount = c.otherCount;
    AutomationSection section(input, 1, std::nullopt, 3, m_preferences);
    const auto* more = section.findChild<QToolButton*>(QStringLiteral("showMore"));
    EXPECT_EQ(more ? more->text() : QString(), QString::fromUtf8(c.button));
    // Toggled directly rather than by a click, so the cases without a button go through the opened
    // state too.
    section.toggleShowsAllTop();
    QApplication::processEvents();
    const QWidget* others = section.findChild<QWidget*>(QStringLiteral("otherAutomations"));
    EXPECT_EQ(others != nullptr, c.othersRowWhenAllShown);
    // The label is written for one automation, as the only case that has this row sets
    // `otherCount` to 1. A new case with a row and a larger count would need its own expected
    // text.
    if (others) {
        EXPECT_EQ(childText(*others, QStringLiteral("automationLabel")),
                  QStringLiteral("1 other automation"));
    }
}

INSTANTIATE_TABLE(Cases, AutomationHiddenTest, kHiddenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The input still has seven other automations costing $1, so it is the empty top list alone that
// takes away both the button and the row for the others.
TEST_F(AutomationSectionListTest, NoTopRowsLeaveOnlyTheSessionLine)
{
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationInput input = listInput(1);
    input.summary.top.clear();
    AutomationSection section(input, 1, std::nullopt, 3, m_preferences);
    EXPECT_NE(section.findChild<QLabel*>(QStringLiteral("automationSessions")), nullptr);
    EXPECT_EQ(section.findChild<QToolButton*>(QStringLiteral("showMore")), nullptr);
    EXPECT_TRUE(shownRows(section).isEmpty());
}

TEST_F(AutomationSectionListTest, CardHeaderNamesThePeriodAndDrawsTheSplit)
{
    // The label is fitted into the title: "This week" only loses its capital, while "Last 7 days"
    // also gains an article.
    EXPECT_EQ(AutomationCard::shareTitle(QStringLiteral("This week")),
              QStringLiteral("Share of this week"));
    EXPECT_EQ(AutomationCard::shareTitle(QStringLiteral("Last 7 days")),
              QStringLiteral("Share of the last 7 days"));

    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationInput input = listInput(1);
    input.periodLabel = QStringLiteral("Last 7 days");
    AutomationCard card(input, QColor(52, 199, 89), m_preferences);
    EXPECT_EQ(childText(card, QStringLiteral("shareTitle")),
              QStringLiteral("Share of the last 7 days"));
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("splitKey")), nullptr);
    ASSERT_NE(card.section(), nullptr);
    // The session line keeps saying "this week" under the label "Last 7 days", so it does not
    // follow `periodLabel`.
    EXPECT_EQ(childText(card, QStringLiteral("automationSessions")),
              QStringLiteral("Sessions this week: 12 started automatically, 5 by you"));
    // QWidget::heightForWidth gives -1 when the height does not depend on the width; the size hint
    // then stands in, so the card is never resized to a negative height.
    card.resize(340,
                card.heightForWidth(340) > 0 ? card.heightForWidth(340) : card.sizeHint().height());
    const QImage image = card.grab().toImage();
    EXPECT_GT(image.height(), 100);
    image.save(quillmere::testing::renderFile(QStringLiteral("automation-card.png")));
}

// One line of the section at a given share of its full width. `shrunk` and `cut` are separate
// because a line with a little too little room only shrinks, while one that is cut has also shrunk
// as far as it may.
struct OneLineCase {
    const char* name;
    const char* object;
    double room; // of the line's whole width
    bool shrunk;
    bool cut;
};

// The floor of 85% lies between the two narrow widths. At 0.9 of the room a slightly smaller font
// still fits the whole text; at 0.5 the font would have to halve, so it stops at 85% and the tail
// goes.
const OneLineCase kOneLineCases[] = {
    {"HeadlineWhole", "automationHeadline", 1.0, false, false},
    {"HeadlineShrunk", "automationHeadline", 0.9, true, false},
    {"HeadlineCutAtEightyFivePercent", "automationHeadline", 0.5, true, true},
    {"CaptionShrunk", "automationCaption", 0.9, true, false},
    {"CaptionCutAtEightyFivePercent", "automationCaption", 0.5, true, true},
    {"SessionsShrunk", "automationSessions", 0.9, true, false},
    {"SessionsCutAtEightyFivePercent", "automationSessions", 0.5, true, true},
};

class AutomationOneLineTest : public AutomationSectionListTest,
                              public ::quillmere::testing::TableRow<OneLineCase> {};

// The headline, the caption and the session line each stay on one line: short of room they
// shrink to 85 % of their size, and only then are they cut at their tail.
TABLE_TEST_P(AutomationOneLineTest, ShrinksToEightyFivePercentBeforeItIsCut)
{
    const OneLineCase& c = GetParam();
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationSection section(listInput(1), 1, std::nullopt, 3, m_preferences);
    auto* widget = section.findChild<QWidget*>(QString::fromLatin1(c.object));
    ASSERT_NE(widget, nullptr);
    // The name may belong to either of two label classes, each with its own way to ask for the
    // shown text and size, so every reading below branches on the one that matched.
    auto* runs = dynamic_cast<ui::kit::RunsLabel*>(widget);
    auto* elided = dynamic_cast<ui::kit::ElidedLabel*>(widget);
    ASSERT_TRUE(runs || elided) << widget->metaObject()->className();
    const QString whole = runs ? runs->text() : elided->text();
    const QSize full = widget->sizeHint();
    // The size hint is taken at the full font size, so a room of 1.0 must hold the whole text
    // unshrunk. The product is cut down to whole pixels, never up, so a narrow case does not gain
    // room.
    widget->resize(static_cast<int>(full.width() * c.room), full.height());
    const QString shown = runs ? runs->shownText() : elided->shownText();
    const double size = widget->font().pointSizeF();
    const double shownSize = runs ? runs->shownPointSize() : elided->shownFont().pointSizeF();
    if (c.shrunk) {
        EXPECT_LT(shownSize, size);
        // The small allowance absorbs floating-point rounding when the size sits exactly on the
        // floor.
        EXPECT_GE(shownSize, size * 0.85 - 1e-9);
    } else {
        EXPECT_DOUBLE_EQ(shownSize, size);
    }
    if (c.cut) {
        EXPECT_DOUBLE_EQ(shownSize, size * 0.85);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without its last character, the ellipsis, the shown text must be the beginning of the
        // whole one, which proves that the cut came off the tail and not the middle or the front.
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    } else {
        EXPECT_EQ(shown, whole);
    }
}

INSTANTIATE_TABLE(Cases, AutomationOneLineTest, kOneLineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The three lines give way rather than widen a narrow card; the headline keeps its runs' looks
// and the section's tool tip shows over the caption.
TEST_F(AutomationSectionListTest, ItsLinesGiveWayInANarrowCard)
{
    m_preferences.setBool(QStringLiteral("QM.automation.expanded"), true);
    AutomationSection section(sectionInput(1, 3, 40, 4), 1, std::nullopt, 3, m_preferences);
    // The headline alone is far wider than this at its normal size, so the limit only holds if the
    // lines do not report their full text width as a minimum; otherwise a layout would widen the
    // card.
    EXPECT_LT(section.minimumSizeHint().width(), 200);
    const auto* headline =
        section.findChild<ui::kit::RunsLabel*>(QStringLiteral("automationHeadline"));
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(headline->text(), QStringLiteral("Automation used about 10% of your weekly limit"));
    const auto* caption = section.findChild<QLabel*>(QStringLiteral("automationCaption"));
    ASSERT_NE(caption, nullptr);
    // Qt passes a tool tip event on to the parent when a widget has no tool tip itself. A text set
    // on the caption, even its own full wording, would cover the explanation on the summary.
    EXPECT_TRUE(caption->toolTip().isEmpty());
    EXPECT_TRUE(section.findChild<QWidget*>(QStringLiteral("automationSummary"))
                    ->toolTip()
                    .startsWith(u"An estimate from Claude Code's logs."));
    for (const bool dark : {false, true}) {
        QWidget host;
        quillmere::testing::setLook(host, dark);
        // The host owns the card and deletes it at the end of each round. It has no layout, so the
        // card's geometry is set by hand below.
        auto* card = new AutomationCard(sectionInput(1, 3, 40, 4), QColor(52, 199, 89),
                                        m_preferences, &host);
        const int height =
            card->heightForWidth(240) > 0 ? card->heightForWidth(240) : card->sizeHint().height();
        host.resize(240, height);
        card->setGeometry(host.rect());
        host.show();
        // Lets the pending layout and resize work run before the headline's size is read; until
        // then it may not have its narrow width.
        QCoreApplication::processEvents();
        const auto* shown =
            card->findChild<ui::kit::RunsLabel*>(QStringLiteral("automationHeadline"));
        ASSERT_NE(shown, nullptr);
        EXPECT_LT(shown->shownPointSize(), shown->font().pointSizeF());
        host.grab().toImage().save(
            quillmere::testing::renderFile(dark ? QStringLiteral("automation-card-240-dark.png")
                                                : QStringLiteral("automation-card-240.png")));
    }
}

} // namespace
} // namespace quillmere::automation
