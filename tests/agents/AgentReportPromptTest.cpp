/*
 * Checks the prompt that a user hands to a coding agent: an opening, numbered steps with the check
 * and repair lists set in after steps two and three, and the diagnostics report at the very end.
 * Some tests pass only a report and so get the real lists; others pass the platform word and short
 * made-up lists, which lets them pin the spacing around each list. The last test ties the repair
 * wording to the text that the diagnostics themselves produce.
 */
#include "agents/AgentReportPrompt.h"

#include "ui/settings/system/DiagnosticsReport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::agents {
namespace {

TEST(AgentReportPromptTest, PlatformFillsThePlaceholderEverywhere)
{
    const QString prompt = agentReportPrompt(QStringLiteral("diag"));
    EXPECT_TRUE(prompt.startsWith(QStringLiteral(
        "You are helping me fix Quillmere, the app that shows my AI coding usage (Claude, Codex, "
        "Cursor and others) on this Linux computer. Its diagnostics, copied from its Settings, "
        "are at the end of this message.\n\nWork through these steps with me, one at a "
        "time.\n\n")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("%PLATFORM%")));
    // The search is case-sensitive and finds parts of words, so even "Machine" in the prompt would
    // fail here.
    EXPECT_FALSE(prompt.contains(QStringLiteral("Mac")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("draft an email to support@quillmere.app with a "
                                               "subject starting with [Agent report]:")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("`pgrep -a quillmere`")));
    // The counts are pinned, so a line added to or taken from either list has to be matched here.
    EXPECT_EQ(agentReportCheckLines().size(), 5);
    EXPECT_EQ(agentReportRepairLines().size(), 8);
}

TEST(AgentReportPromptTest, ChecksFollowStepTwoAndRepairsStepThree)
{
    const QString prompt =
        agentReportPrompt(QStringLiteral("box"), {"- a", "- b"}, {"- r"}, QStringLiteral("report"));
    EXPECT_TRUE(prompt.contains(QStringLiteral("on this box.")));
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("Only read in this step, change nothing:\n- a\n- b\n\n"
                                       "3. Try the known repairs")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("wait for my yes:\n- r\n\n4. After each repair")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("without asking me.\n\nQuillmere diagnostics:\n"
                                               "report")));
}

TEST(AgentReportPromptTest, EmptyListsLeaveALineFeedBeforeTheBlankLine)
{
    const QString prompt = agentReportPrompt(QStringLiteral("box"), {}, {}, QString());
    // Compare the test above: the list stands between one line feed and two more, so with nothing
    // in it all three meet.
    EXPECT_TRUE(prompt.contains(QStringLiteral("change nothing:\n\n\n3. ")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("wait for my yes:\n\n\n4. ")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Quillmere diagnostics:\n")));
}

TEST(AgentReportPromptTest, ReportIsAppendedVerbatimAndTheTextIsStable)
{
    const QString report = QStringLiteral("  Version 1\n\n\n");
    const QString prompt = agentReportPrompt(report);
    // Leading spaces and trailing line feeds must survive, so the report may not be trimmed.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Quillmere diagnostics:\n  Version 1\n\n\n")));
    EXPECT_EQ(agentReportPrompt(report), prompt);
}

TEST(AgentReportPromptTest, KeyringRepairQuotesTheReportsStuckKeyringWords)
{
    // The agent matches the repair to the report by these words, so both must say them alike.
    const QString stuck = QStringLiteral("not returned: keyring vault");
    const base::Instant start = base::Instant::fromSecondsSince1970(1'800'000'000);
    // Asserted first: if the diagnostics no longer used these words, finding them in a repair line
    // would prove nothing.
    ASSERT_TRUE(ui::settings::Diagnostics::backgroundCallsLine(start, std::nullopt, start + 600.0)
                    .contains(stuck));
    const QStringList repairs = agentReportRepairLines();
    EXPECT_TRUE(std::any_of(repairs.cbegin(), repairs.cend(), [&stuck](const QString& line) {
        return line.contains(QLatin1Char('"') + stuck + QLatin1Char('"'));
    }));
}

} // namespace
} // namespace quillmere::agents
