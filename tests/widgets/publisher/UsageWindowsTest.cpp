/*
 * Checks how Codex limits, OpenCode Go spend and percent meters become the list of usage windows
 * that a widget payload carries. The Codex and Go list tests are tables: a row holds the input and
 * the expected result, and windowLine flattens what comes back to text, so that name, percent,
 * reset and length are compared together. Resets are counted from one fixed moment, kNow, so no
 * result depends on the real clock. Whether there is a list at all is asserted separately, because
 * the text form cannot show it. The meter test goes on to the payload's JSON and reads the
 * percents there.
 */
#include "widgets/publisher/UsageWindows.h"

#include "core/ProviderMeter.h"
#include "core/ProviderUsageSnapshot.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/codex/CodexWidgetFacts.h"
#include "providers/opencode/OpenCodeGoWindow.h"
#include "providers/opencode/OpenCodeWidgetFacts.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetPayload.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::widgets::publisher {
namespace {

using providers::codex::appendCodexWindow;
using providers::codex::CodexRateLimits;
using providers::codex::CodexRateLimitWindow;
using providers::codex::CodexSpendLimit;
using providers::codex::codexVMWindow;
using providers::codex::codexWindows;
using providers::opencode::goWindowPrecedes;
using providers::opencode::OpenCodeGoWindow;
using providers::opencode::openCodeGoWindows;

// The moment the Codex windows are read at.
const base::Instant kNow{providers::codex::kCodexVMStart};

// Works for any case struct with a name field. gtest makes the name part of the test's own name,
// so within a table it must be unique and hold only letters, digits and underscores.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.name);
}

// "id|label|percent|reset seconds from now|duration", "-" for what is absent.
QString windowLine(const WidgetUsageWindow& window)
{
    const QString none = QStringLiteral("-");
    // Twelve significant digits keep a month's 2592000 seconds out of exponent form, which the
    // default of six would give, and still show whether 100 / 12 was rounded to 8.333333.
    return QStringList{window.id, window.label, QString::number(window.usedPercent, 'g', 12),
                       window.resetAt ? QString::number(*window.resetAt - kNow, 'g', 12) : none,
                       window.durationSeconds ? QString::number(*window.durationSeconds, 'g', 12)
                                              : none}
        .join(u'|');
}

// An absent list and an empty one both come out as no lines, so callers that care about the
// difference check has_value() themselves.
QStringList windowLines(const UsageWindowList& windows)
{
    QStringList lines;
    for (const WidgetUsageWindow& window : windows.value_or(QList<WidgetUsageWindow>{})) {
        lines.append(windowLine(window));
    }
    return lines;
}

// --- One Codex window ------------------------------------------------------------------------

struct AppendCase {
    const char* name;
    CodexRateLimitWindow window;
    bool listHasOne;  // a window precedes this one
    const char* line; // nullptr: nothing is appended
};

// codexVMWindow takes the percent used, the length in minutes (0 for unknown) and the reset in
// seconds from kNow. A known length picks the name and is kept: 360 minutes is still a session, of
// 360 * 60 = 21600 s, while 361 is a week. Without a length the time to the reset decides: up to
// 21600 s gives a session of 18000 s, 21601 s a week of 604800 s. A reset already passed gives no
// length and turns the percent to 0. With nothing to go by, the place in the list picks the name.
const AppendCase kAppendCases[] = {
    {"FiveHours", codexVMWindow(37, 300, 7200), false, "session|5h|37|7200|18000"},
    {"SixHoursIsStillASession", codexVMWindow(5, 360, 7200), false, "session|5h|5|7200|21600"},
    {"SixHoursAndAMinuteIsAWeek", codexVMWindow(5, 361, 7200), false, "weekly|Week|5|7200|21660"},
    {"SevenDays", codexVMWindow(11, 10080, 345600), true, "weekly|Week|11|345600|604800"},
    {"EightDaysIsStillAWeek", codexVMWindow(11, 11520, 345600), true,
     "weekly|Week|11|345600|691200"},
    {"ThirtyDays", codexVMWindow(9, 43200, 864000), true, "monthly|Month|9|864000|2592000"},
    {"NoLengthResetInThreeHours", codexVMWindow(20, 0, 10800), false, "session|5h|20|10800|18000"},
    {"NoLengthResetInFiveAndAHalfHours", codexVMWindow(20, 0, 19800), false,
     "session|5h|20|19800|18000"},
    {"NoLengthResetInSixHours", codexVMWindow(20, 0, 21600), false, "session|5h|20|21600|18000"},
    {"NoLengthResetInSixHoursAndASecond", codexVMWindow(20, 0, 21601), false,
     "weekly|Week|20|21601|604800"},
    {"NoLengthResetInThreeDays", codexVMWindow(20, 0, 259200), true,
     "weekly|Week|20|259200|604800"},
    {"UsedWithoutLengthOrResetComingFirst", codexVMWindow(12, 0, std::nullopt), false,
     "session|Limit|12|-|-"},
    {"UsedWithoutLengthOrResetAfterAnother", codexVMWindow(12, 0, std::nullopt), true,
     "weekly|Week|12|-|-"},
    {"NothingUsedNoLengthNoReset", codexVMWindow(0, 0, std::nullopt), false, nullptr},
    {"PassedResetReadsZeroAndKeepsTheReset", codexVMWindow(40, 300, -1), false,
     "session|5h|0|-1|18000"},
    {"PassedResetWithoutLengthHasNoLength", codexVMWindow(40, 0, -60), false,
     "session|Limit|0|-60|-"},
};

class AppendCodexWindowTest : public ::quillmere::testing::TableTest<AppendCase> {};

TABLE_TEST_P(AppendCodexWindowTest, NamesTheWindowByItsLength)
{
    const AppendCase& c = GetParam();
    // Only its presence matters: a used window with neither length nor reset is "session" in an
    // empty list but "weekly" once an entry stands before it.
    const WidgetUsageWindow before{QStringLiteral("credits"), QStringLiteral("Credits"), 0, {}, {}};
    QList<WidgetUsageWindow> windows;
    if (c.listHasOne) {
        windows.append(before);
    }
    appendCodexWindow(c.window, windows, kNow);
    const qsizetype expected = (c.listHasOne ? 1 : 0) + (c.line ? 1 : 0);
    // Must stop the test on a mismatch, since last() below needs a list that is not empty.
    ASSERT_EQ(windows.size(), expected);
    if (c.line) {
        EXPECT_EQ(windowLine(windows.last()), QString::fromUtf8(c.line));
    }
}

INSTANTIATE_TABLE(Cases, AppendCodexWindowTest, kAppendCases, caseName<AppendCase>);

// --- The windows of a Codex account ----------------------------------------------------------

CodexRateLimits codexLimits(CodexRateLimitWindow primary, CodexRateLimitWindow secondary,
                            std::optional<const char*> spendLimitText = std::nullopt,
                            double spendPercent = 26, double spendResetIn = 864000)
{
    CodexRateLimits limits;
    limits.primary = primary;
    limits.secondary = secondary;
    // Without a limit text there is no spend record at all, and the two spend arguments go unused.
    if (spendLimitText) {
        CodexSpendLimit spend;
        // 39 of the 150 that the cases pass is 26 percent, so the text agrees with the default
        // spendPercent.
        spend.usedText = QStringLiteral("39");
        // Kept as text because its form decides: "150" yields a credits entry, "$150" and "0"
        // yield none.
        spend.limitText = QString::fromUtf8(*spendLimitText);
        spend.rawUsedPercent = spendPercent;
        // A negative spendResetIn puts the reset in the past. With -5 the credits read 0 percent
        // instead of 26, and the reset is still reported.
        spend.resetsAt = kNow + spendResetIn;
        limits.spendLimit = spend;
    }
    return limits;
}

struct CodexCase {
    const char* name;
    CodexRateLimits limits;
    QStringList lines; // empty: no list at all
};

// The credits go first while both windows read 0 percent and last once one is used, as the step
// from 0 to 3 percent shows. Their line ends in "-" because they have no duration. A window given
// as {} adds no line.
const CodexCase kCodexCases[] = {
    {"FiveHourAndWeekly",
     codexLimits(codexVMWindow(37, 300, 7200), codexVMWindow(11, 10080, 345600)),
     {"session|5h|37|7200|18000", "weekly|Week|11|345600|604800"}},
    {"WeeklyOnlyPlan",
     codexLimits({}, codexVMWindow(41, 10080, 432000)),
     {"weekly|Week|41|432000|604800"}},
    {"UnusedWindowsPutTheCreditsFirst",
     codexLimits(codexVMWindow(0, 300, 7200), codexVMWindow(0, 10080, 345600), "150"),
     {"credits|Credits|26|864000|-", "session|5h|0|7200|18000", "weekly|Week|0|345600|604800"}},
    {"UsedWindowsPutTheCreditsLast",
     codexLimits(codexVMWindow(3, 300, 7200), codexVMWindow(0, 10080, 345600), "150"),
     {"session|5h|3|7200|18000", "weekly|Week|0|345600|604800", "credits|Credits|26|864000|-"}},
    {"ACurrencySignIsNoLimit",
     codexLimits(codexVMWindow(3, 300, 7200), codexVMWindow(0, 10080, 345600), "$150"),
     {"session|5h|3|7200|18000", "weekly|Week|0|345600|604800"}},
    {"AZeroLimitIsNoLimit",
     codexLimits(codexVMWindow(3, 300, 7200), codexVMWindow(0, 10080, 345600), "0"),
     {"session|5h|3|7200|18000", "weekly|Week|0|345600|604800"}},
    {"CreditsPastTheirResetReadZero",
     codexLimits(codexVMWindow(3, 300, 7200), {}, "150", 26, -5),
     {"session|5h|3|7200|18000", "credits|Credits|0|-5|-"}},
    // The credit record comes first and counts as an entry: the unnamed window is a week.
    {"UnnamedWindowAfterTheCredits",
     codexLimits(codexVMWindow(0, 300, -10), codexVMWindow(0, 0, -10), "150"),
     {"credits|Credits|26|864000|-", "session|5h|0|-10|18000", "weekly|Week|0|-10|-"}},
    {"NothingKnown", codexLimits({}, {}), {}},
};

class CodexWindowsTest : public ::quillmere::testing::TableTest<CodexCase> {};

TABLE_TEST_P(CodexWindowsTest, ListsTheWindowsAndTheCreditLimit)
{
    const CodexCase& c = GetParam();
    const UsageWindowList windows = codexWindows(c.limits, kNow);
    // With nothing to show, the result must be no list rather than an empty one.
    EXPECT_EQ(windows.has_value(), !c.lines.isEmpty());
    // One joined string covers count, order and content in a single comparison, and gtest prints a
    // std::string readably when it fails.
    EXPECT_EQ(windowLines(windows).join(u'\n').toStdString(), c.lines.join(u'\n').toStdString());
}

INSTANTIATE_TABLE(Cases, CodexWindowsTest, kCodexCases, caseName<CodexCase>);

// --- OpenCode Go ---------------------------------------------------------------------------

OpenCodeGoWindow goWindow(OpenCodeGoWindow::Kind kind, double spend)
{
    // The reset is the same for every window, hence the 3600 in each expected line. Kind and spend
    // alone tell two windows apart.
    return OpenCodeGoWindow{kind, spend, kNow + 3600};
}

// 6 of 12 dollars is 50 percent, and so is the weekly 15 of 30, so the order of these two cannot
// come from their percents. The monthly 3 of 60 is 5 percent.
const OpenCodeGoWindow kFiveHour = goWindow(OpenCodeGoWindow::Kind::FiveHour, 6);
const OpenCodeGoWindow kWeekly = goWindow(OpenCodeGoWindow::Kind::Weekly, 15);
const OpenCodeGoWindow kMonthly = goWindow(OpenCodeGoWindow::Kind::Monthly, 3);

struct GoCase {
    const char* name;
    QList<OpenCodeGoWindow> windows;
    // Goes to the front whatever its length. The others follow from shortest to longest, as do all
    // of them when this is absent.
    std::optional<OpenCodeGoWindow> headline;
    QStringList lines;
};

// Allowances: 12 dollars in five hours, 30 in a week, 60 in a month.
const GoCase kGoCases[] = {
    {"HeadlineFirst",
     {kWeekly, kFiveHour},
     kWeekly,
     {"weekly|Week|50|3600|604800", "fiveHour|5h|50|3600|18000"}},
    {"ShortestFirstWithoutHeadline",
     {kWeekly, kFiveHour},
     std::nullopt,
     {"fiveHour|5h|50|3600|18000", "weekly|Week|50|3600|604800"}},
    {"MonthlyHeadlineThenShortestFirst",
     {kWeekly, kMonthly, kFiveHour},
     kMonthly,
     {"monthly|Month|5|3600|2592000", "fiveHour|5h|50|3600|18000", "weekly|Week|50|3600|604800"}},
    {"OverspendShowsAHundred",
     {goWindow(OpenCodeGoWindow::Kind::FiveHour, 18)},
     std::nullopt,
     {"fiveHour|5h|100|3600|18000"}},
    {"SixDecimals",
     {goWindow(OpenCodeGoWindow::Kind::FiveHour, 1)},
     std::nullopt,
     {"fiveHour|5h|8.333333|3600|18000"}},
    {"NoWindows", {}, std::nullopt, {}},
};

class OpenCodeGoWindowsTest : public ::quillmere::testing::TableTest<GoCase> {};

// The percent is spend over the allowance of the window's kind, capped at 100 and rounded to six
// decimals: 18 of 12 dollars would be 150 and shows 100, 1 of 12 shows 8.333333.
TABLE_TEST_P(OpenCodeGoWindowsTest, OrdersAndScalesTheSpend)
{
    const GoCase& c = GetParam();
    const UsageWindowList windows = openCodeGoWindows(c.windows, c.headline);
    EXPECT_EQ(windows.has_value(), !c.lines.isEmpty());
    EXPECT_EQ(windowLines(windows).join(u'\n').toStdString(), c.lines.join(u'\n').toStdString());
}

INSTANTIATE_TABLE(Cases, OpenCodeGoWindowsTest, kGoCases, caseName<GoCase>);

TEST(GoWindowPrecedesTest, TheHeadlineThenTheShorterKind)
{
    EXPECT_TRUE(goWindowPrecedes(kWeekly, kFiveHour, kWeekly));
    // The same pair swapped must give the opposite answer, or a sort using this comparison would
    // have no defined order.
    EXPECT_FALSE(goWindowPrecedes(kFiveHour, kWeekly, kWeekly));
    EXPECT_TRUE(goWindowPrecedes(kFiveHour, kMonthly, std::nullopt));
    EXPECT_FALSE(goWindowPrecedes(kMonthly, kWeekly, std::nullopt));
    // A window never precedes itself, which std::sort and its kin require of a comparison.
    EXPECT_FALSE(goWindowPrecedes(kWeekly, kWeekly, std::nullopt));
    // A headline that differs in spend is another window.
    EXPECT_FALSE(goWindowPrecedes(kWeekly, kFiveHour, goWindow(OpenCodeGoWindow::Kind::Weekly, 1)));
}

// --- Windows of a tool described by meters -----------------------------------------------------

core::ProviderMeter percentMeter(const char* id, double used)
{
    core::ProviderMeter meter;
    meter.id = QString::fromUtf8(id);
    meter.label = QStringLiteral("Weekly");
    // For this kind, used is already a percentage, so the meter needs no limit to be scaled by.
    meter.kind = core::ProviderMeter::Kind::Percent;
    meter.used = used;
    return meter;
}

// Only the JSON is examined, so the clamping may happen in snapshotWindows or in toJson without
// this test noticing.
TEST(SnapshotWindowsTest, PercentsOutsideTheScaleReachThePayloadClamped)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {percentMeter("over", 130), percentMeter("under", -5)};
    snapshot.menuBarMeterID = QStringLiteral("over");
    WidgetToolSnapshot record;
    record.toolID = QStringLiteral("kimi");
    record.windows = snapshotWindows(snapshot, false);
    WidgetPayload payload;
    payload.tools = {record};
    const std::optional<QJsonObject> json = payload.toJson();
    ASSERT_TRUE(json);
    // A missing key gives an empty array or object in Qt's JSON classes, so a break anywhere in
    // this chain shows up as a wrong size below.
    const QJsonArray windows = json->value(QStringLiteral("tools"))
                                   .toArray()
                                   .first()
                                   .toObject()
                                   .value(QStringLiteral("windows"))
                                   .toArray();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("over"));
    EXPECT_EQ(windows[0].toObject().value(QStringLiteral("usedPercent")).toDouble(), 100.0);
    EXPECT_EQ(windows[1].toObject().value(QStringLiteral("usedPercent")).toDouble(), 0.0);
}

} // namespace
} // namespace quillmere::widgets::publisher
