/*
 * Checks how weekly usage rows become a breakdown card, first as plain data and then as a widget.
 * breakdown::content() picks the visible rows and decides whether figures are shares of the week
 * or of the weekly limit; the text and width helpers then format a single row. row() and
 * automationWith() build the inputs, and the table cases pin the thresholds and fallbacks. The
 * last tests build real cards and look for children by object name, where a missing child means
 * that a part was left out.
 */
#include "ui/forecast/WeeklyBreakdownCard.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::forecast {
namespace {

using Row = providers::claude::ClaudeWeeklyBreakdown::Row;

Row row(const char* key, const char* name, std::optional<double> percent,
        std::optional<double> ofLimit = std::nullopt)
{
    Row result;
    // A null key leaves result.key unset instead of storing an empty string, so the case without a
    // key can check that the row's identity falls back to its name.
    if (key) {
        result.key = QString::fromUtf8(key);
    }
    result.display_name = QString::fromUtf8(name);
    result.percent = percent;
    result.percent_of_limit = ofLimit;
    return result;
}

// The automated share follows from the two costs: 3 and 1 give 3 / 4 = 0.75. With both at zero the
// expected share is 0, not a division by zero.
automation::AutomationInput automationWith(double automated, double human)
{
    automation::AutomationInput input;
    input.summary.automatedCost = automated;
    input.summary.humanCost = human;
    input.weeklyUsedPercent = 40;
    input.periodLabel = QStringLiteral("This week");
    return input;
}

struct ContentCase {
    const char* name;
    QList<Row> rows;
    std::optional<automation::AutomationInput> automation;
    QStringList shown; // identities of the visible rows
    bool limitMode;
    QStringList values;                   // the value text of each shown row
    std::optional<double> automatedShare; // on the Claude Code row
    double scale;
    std::optional<double> codeLimit;
};

// A share of 0.5 is the smallest shown here and reads 1%, while 0.4 is hidden. Limit mode ends as
// soon as one visible row lacks a limit share. The scale is the Claude Code percent over 100, even
// if that row is hidden (0.3 gives 0.003), and 1 if there is no such row. codeLimit is set only in
// limit mode.
const ContentCase kContentCases[] = {
    {"SmallAndMissingSharesHidden",
     {row("chat", "Chat", 0.4), row("desktop", "Desktop", std::nullopt),
      row("claude_code", "Claude Code", 0.5)},
     std::nullopt,
     {"claude_code"},
     false,
     {"1%"},
     std::nullopt,
     0.005,
     std::nullopt},
    {"LimitModeReadsTinyLimitSharesAsUnderOne",
     {row("claude_code", "Claude Code", 60, 0.3), row("chat", "Chat", 40, 0)},
     std::nullopt,
     {"claude_code", "chat"},
     true,
     {"<1%", "<1%"},
     std::nullopt,
     0.6,
     0.3},
    {"OneRowWithoutLimitLeavesLimitMode",
     {row("claude_code", "Claude Code", 60, 12), row("chat", "Chat", 40)},
     automationWith(3, 1),
     {"claude_code", "chat"},
     false,
     {"60%", "40%"},
     0.75,
     0.6,
     std::nullopt},
    {"NoVisibleRows",
     {row("chat", "Chat", 0.2)},
     automationWith(1, 1),
     {},
     false,
     {},
     std::nullopt,
     1.0,
     std::nullopt},
    {"AutomationWithoutClaudeCodeRow",
     {row("chat", "Chat", 70)},
     automationWith(1, 1),
     {"chat"},
     false,
     {"70%"},
     std::nullopt,
     1.0,
     std::nullopt},
    {"NoCostsGiveASplitOfZero",
     {row("claude_code", "Claude Code", 30)},
     automationWith(0, 0),
     {"claude_code"},
     false,
     {"30%"},
     0.0,
     0.3,
     std::nullopt},
    {"HiddenClaudeCodeRowStillScales",
     {row("chat", "Chat", 90), row("claude_code", "Claude Code", 0.3)},
     automationWith(1, 0),
     {"chat"},
     false,
     {"90%"},
     std::nullopt,
     0.003,
     std::nullopt},
    {"IdentityFallsBackToTheName",
     {row(nullptr, "Chat", 120)},
     std::nullopt,
     {"Chat"},
     false,
     {"100%"},
     std::nullopt,
     1.0,
     std::nullopt},
};

class BreakdownContentTest : public ::quillmere::testing::TableTest<ContentCase> {};

TABLE_TEST_P(BreakdownContentTest, ShowsTheRowsWorthShowing)
{
    const ContentCase& c = GetParam();
    const breakdown::Content content = breakdown::content(c.rows, c.automation);
    QStringList shown;
    QStringList values;
    std::optional<double> automated;
    for (const breakdown::ShareRow& each : content.rows) {
        shown.append(each.identity);
        // Zero reads differently in the two modes: limitText gives "<1%" for a limit share of 0,
        // whereas shareText gives "0%".
        values.append(content.limitMode && each.limitShare ? breakdown::limitText(*each.limitShare)
                                                           : breakdown::shareText(each.share));
        // Stays empty when the Claude Code row is not among the visible ones, so the cases can
        // tell a hidden row from one whose automated share is 0.
        if (each.identity == QStringLiteral("claude_code")) {
            automated = each.automatedShare;
        }
        // Limit shares are present on the rows exactly in limit mode. In the case where Chat has
        // no limit share, the 12 given for Claude Code must therefore be dropped from its row too.
        EXPECT_EQ(each.limitShare.has_value(), content.limitMode);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(content.limitMode, c.limitMode);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(automated, c.automatedShare);
    EXPECT_DOUBLE_EQ(content.scale, c.scale);
    EXPECT_EQ(content.codeLimit, c.codeLimit);
}

INSTANTIATE_TABLE(Cases, BreakdownContentTest, kContentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SplitCase {
    const char* name;
    double share;
    std::optional<double> limitShare;
    double automated;
    const char* byYou;
    const char* automatedText;
};

// Each part is rounded on its own: 1 percent of 20 is 0.2 and reads "<1%", while the remaining
// 19.8 reads 20%. If a limit share is set it is what gets split, so 10 at one half gives 5% and
// 5%, not the 30% that the share of 60 would give.
const SplitCase kSplitCases[] = {
    {"NothingAutomated", 30, std::nullopt, 0, "30%", "0%"},
    {"AllAutomated", 30, std::nullopt, 1, "0%", "30%"},
    {"TinyAutomatedPart", 20, std::nullopt, 0.01, "20%", "<1%"},
    {"TinyPartByYou", 20, std::nullopt, 0.99, "<1%", "20%"},
    {"LimitShareIsTheBase", 60, 10, 0.5, "5%", "5%"},
};

class BreakdownSplitTest : public ::quillmere::testing::TableTest<SplitCase> {};

TABLE_TEST_P(BreakdownSplitTest, SplitsTheRowsFigure)
{
    const SplitCase& c = GetParam();
    breakdown::ShareRow shown;
    shown.share = c.share;
    shown.limitShare = c.limitShare;
    shown.automatedShare = c.automated;
    const breakdown::SplitTexts texts = breakdown::splitTexts(shown);
    EXPECT_EQ(texts.byYou, QString::fromUtf8(c.byYou));
    EXPECT_EQ(texts.automated, QString::fromUtf8(c.automatedText));
}

INSTANTIATE_TABLE(Cases, BreakdownSplitTest, kSplitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(BreakdownTextsTest, ToolTipAndFillWidth)
{
    breakdown::ShareRow code;
    code.name = QStringLiteral("Claude Code");
    // Rounds to 40% in both tooltips. The limit share of 0.2 appears only in the first, where the
    // second argument is true.
    code.share = 39.6;
    code.limitShare = 0.2;
    EXPECT_EQ(breakdown::rowToolTip(code, true),
              QStringLiteral("Claude Code: <1% of your weekly limit, 40% of the usage counted so "
                             "far this week."));
    EXPECT_EQ(breakdown::rowToolTip(code, false),
              QStringLiteral("Claude Code: 40% of the usage counted so far this week."));
    // A limit share of 0 still gets the minimum fill.
    code.limitShare = 0;
    // 6 is the minimum width. With a limit share of 50 the fill is half of 200; the row's own
    // share of 39.6 plays no part while a limit share is set.
    EXPECT_EQ(breakdown::fillWidth(code, 200), 6);
    code.limitShare = 50;
    EXPECT_EQ(breakdown::fillWidth(code, 200), 100);
    EXPECT_EQ(breakdown::shareText(0), QStringLiteral("0%"));
    EXPECT_EQ(breakdown::shareText(0.3), QStringLiteral("<1%"));
}

TEST(WeeklyBreakdownCardTest, ShowsRowsSplitAndAutomation)
{
    const QList<Row> rows = {row("claude_code", "Claude Code", 62), row("chat", "Chat", 30),
                             row("design", "Design", 8), row("other", "Other", 0.2)};
    // Declared before the preferences that take their path from it, and the card comes last, so
    // destruction runs from the card back to the folder.
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    WeeklyBreakdownCard card(rows, automationWith(2, 6), QColor(52, 199, 89), preferences);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("mode"))->text(),
              QStringLiteral("Share of this week"));
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("row.claude_code")), nullptr);
    // A share of 0.2 is too small to show, so the fourth row gets no widget.
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("row.other")), nullptr);
    // One key in total: only the Claude Code row is split, although four rows were passed in.
    EXPECT_EQ(card.findChildren<QWidget*>(QStringLiteral("splitKey")).size(), 1);
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("automationSection")), nullptr);

    card.resize(340, card.sizeHint().height());
    const QImage image = card.grab().toImage();
    EXPECT_TRUE(
        image.save(quillmere::testing::renderFile(QStringLiteral("weekly-breakdown-card.png"))));
}

// The rows' shares and the key's figures set their digits in cells, so the shares line up down
// the rows whatever the font.
TEST(WeeklyBreakdownCardTest, SharesSetTheirDigitsInCells)
{
    const QList<Row> rows = {row("claude_code", "Claude Code", 62), row("chat", "Chat", 30)};
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    const WeeklyBreakdownCard card(rows, automationWith(2, 6), QColor(52, 199, 89), preferences);
    QList<QLabel*> figures = card.findChildren<QLabel*>(QStringLiteral("value"));
    figures += card.findChildren<QLabel*>(QStringLiteral("splitValue"));
    ASSERT_EQ(figures.size(), 2 + 2); // a share a row, the key's by-you and automated parts
    for (const QLabel* figure : figures) {
        // The search returns plain QLabel pointers, so the cast is needed to ask about digits. A
        // label of another type gives null and fails the check with its text instead of being
        // dereferenced.
        const auto* elided = dynamic_cast<const kit::ElidedLabel*>(figure);
        EXPECT_TRUE(elided && elided->hasMonospacedDigits()) << figure->text().toStdString();
    }
}

TEST(WeeklyBreakdownCardTest, NoAutomationSectionWithoutFigures)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    // The single row has a limit share of 20, which puts the card in limit mode. Without
    // automation input both the split key and the section must be absent, not merely empty.
    WeeklyBreakdownCard card({row("claude_code", "Claude Code", 62, 20)}, std::nullopt,
                             QColor(52, 199, 89), preferences);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("mode"))->text(),
              QStringLiteral("Of your weekly limit"));
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("splitKey")), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("automationSection")), nullptr);
}

} // namespace
} // namespace quillmere::ui::forecast
