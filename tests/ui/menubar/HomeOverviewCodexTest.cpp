/*
 * Checks the rows and the countdown text made from Codex rate limits. The tests fill a
 * CodexRateLimits with a primary window, a secondary window, a spend limit or a mix of them, place
 * the resets relative to one fixed instant, and pass that same instant as now. That keeps the
 * expected labels and countdowns exact.
 */
#include "providers/codex/CodexOverviewRows.h"
#include "providers/codex/CodexRateLimits.h"
#include "support/TableTest.h"
#include "ui/menubar/HomeOverviewCards.h"

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using providers::codex::CodexRateLimits;
using providers::codex::codexResetText;
using providers::codex::codexWindowRows;

const base::Instant kOverviewCodexNow = base::Instant::fromSecondsSince1970(1'800'000'000);

CodexRateLimits overviewCodexSpendOnly(const QString& limitText)
{
    CodexRateLimits limits;
    // The used amount of 12 and the 24 percent are fixed and agree only with a limit of 50; the
    // reset lies two hours ahead.
    limits.spendLimit = providers::codex::CodexSpendLimit{
        QStringLiteral("12"), limitText, QString(), 24.0, kOverviewCodexNow + 7200.0, std::nullopt};
    return limits;
}

struct OverviewCodexLabelCase {
    const char* name;
    qint64 minutes;
    const char* label;
};

const OverviewCodexLabelCase kOverviewCodexLabelCases[] = {
    {"Week", 10080, "Weekly"},
    {"JustUnderTwoWeeks", 20159, "Weekly"},
    {"TwoWeeks", 20160, "Monthly"},
};

class OverviewCodexLabelTest : public ::quillmere::testing::TableTest<OverviewCodexLabelCase> {};

TABLE_TEST_P(OverviewCodexLabelTest, LongWindowsReadMonthly)
{
    CodexRateLimits limits;
    // A window is given as percent used, length in minutes and reset. The label turns on the
    // length: 20160 minutes is 14 days and reads "Monthly", one minute less still reads "Weekly".
    limits.secondary = {30.0, GetParam().minutes, kOverviewCodexNow + 3600.0};
    const QList<OverviewWindowRow> rows =
        codexWindowRows(limits, MenuBarDangerLevel::Normal, std::nullopt, kOverviewCodexNow);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().label, QString::fromLatin1(GetParam().label));
    EXPECT_EQ(rows.first().level, std::nullopt);
}

INSTANTIATE_TABLE(Cases, OverviewCodexLabelTest, kOverviewCodexLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HomeOverviewCodexTest, RowsForLiveWindowsAndAPositiveCreditLimit)
{
    CodexRateLimits limits = overviewCodexSpendOnly(QStringLiteral("50"));
    limits.primary = {40.0, 300, kOverviewCodexNow + 600.0};
    limits.secondary = {90.0, 10080, kOverviewCodexNow - 1.0}; // past its reset: no row
    // The first level goes to the primary row. Alert goes with the secondary window, which gets no
    // row here, so it must not turn up on the credit row, which is Normal at 24 percent.
    const QList<OverviewWindowRow> rows = codexWindowRows(
        limits, MenuBarDangerLevel::Caution, MenuBarDangerLevel::Alert, kOverviewCodexNow);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0), (OverviewWindowRow{QStringLiteral("5h"), QStringLiteral("5-Hour Session"),
                                             40.0, std::nullopt, MenuBarDangerLevel::Caution}));
    EXPECT_EQ(rows.at(1),
              (OverviewWindowRow{QStringLiteral("spend"), QStringLiteral("Credit Limit"), 24.0,
                                 QStringLiteral("12/50"), MenuBarDangerLevel::Normal}));
}

TEST(HomeOverviewCodexTest, ASpendOnlyAccountCountsDownToItsSpendReset)
{
    const CodexRateLimits limits = overviewCodexSpendOnly(QStringLiteral("50"));
    EXPECT_EQ(codexResetText(limits, kOverviewCodexNow), QStringLiteral("2h 0m"));
}

TEST(HomeOverviewCodexTest, ACreditLimitOfZeroOrWordsLeavesThePrimaryWindow)
{
    // Neither text is a positive number, so the spend limit gives no countdown and, with no other
    // reset set, the result is empty.
    for (const QString& text : {QStringLiteral("0"), QStringLiteral("lots")}) {
        CodexRateLimits limits = overviewCodexSpendOnly(text);
        EXPECT_EQ(codexResetText(limits, kOverviewCodexNow), std::nullopt) << text.toStdString();
        limits.primary.resetsAt = kOverviewCodexNow + 1800.0;
        limits.primary.windowMinutes = 300;
        EXPECT_EQ(codexResetText(limits, kOverviewCodexNow), QStringLiteral("30m"));
        EXPECT_TRUE(
            codexWindowRows(limits, MenuBarDangerLevel::Normal, std::nullopt, kOverviewCodexNow)
                .first()
                .id == QStringLiteral("5h"));
    }
}

TEST(HomeOverviewCodexTest, WeeklyOnlyPlansCountDownToTheWeek)
{
    CodexRateLimits limits;
    limits.secondary = {30.0, 10080, kOverviewCodexNow + 3 * 86400.0};
    // The primary window has no reset, so the countdown falls to the secondary one, 259200 s away.
    EXPECT_EQ(codexResetText(limits, kOverviewCodexNow), QStringLiteral("3d 0h"));
}

} // namespace
} // namespace quillmere::ui::menubar
