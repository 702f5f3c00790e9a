/*
 * Checks what an extra Codex account reports once rate limits have been applied. A test places a
 * session and a week window relative to a fixed now, hands them to a model through showing(), and
 * compares segments, danger levels, columns, countdowns and recorded histories. Table tests run
 * one body over many rows, while single tests cover preferences, demo data and the unconnected
 * state. Many expectations rest on pace: the used percent minus the percent of the window already
 * gone.
 */
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/secondary/ExtraCodexHarness.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::providers::secondary {
namespace {

using codex::CodexDisplayMode;
using codex::CodexRateLimits;
using codex::CodexRateLimitWindow;
using core::MenuBarDangerLevel;
using testing::codexLimits;
using testing::ExtraCodexHarness;
using testing::kExtraCodexNow;

// A five-hour session `secondsLeft` from its reset: 9000 s left is half-way.
CodexRateLimitWindow codexSession(double used, double secondsLeft = 9000.0)
{
    // The 300 minutes make a window of 18000 s, so the share gone is (18000 - secondsLeft) /
    // 18000. A negative secondsLeft puts the reset before now, which is how a row describes a
    // session that has already ended.
    return CodexRateLimitWindow{used, 300, kExtraCodexNow + secondsLeft};
}

// A week 259200 s (three days) from its reset: 4/7 of it, 57.14 %, gone.
CodexRateLimitWindow codexWeek(double used, double secondsLeft = 259200.0, qint64 minutes = 10080)
{
    // Changing `minutes` changes the pace too: with the same 259200 s left, a window of 43200
    // minutes, 30 days, is 90 % gone.
    return CodexRateLimitWindow{used, minutes, kExtraCodexNow + secondsLeft};
}

class SecondaryCodexReadingsTest : public ::testing::Test, public ExtraCodexHarness {
protected:
    // An account connected through its logs with `limits`.
    std::unique_ptr<SecondaryCodexAccountVM> showing(const CodexRateLimits& limits)
    {
        std::unique_ptr<SecondaryCodexAccountVM> model = make(homeAccount());
        // Only rateLimits is filled; the rest keeps its defaults. Going through
        // applySessionParseResult also records the histories, which the history tests below depend
        // on.
        codex::SessionParseResult result;
        result.rateLimits = limits;
        model->applySessionParseResult(result);
        return model;
    }
};

// ---- Segments ----------------------------------------------------------------------------------

struct CodexSegmentCase {
    const char* name;
    CodexRateLimitWindow session;
    CodexRateLimitWindow week;
    CodexDisplayMode mode;
    const char* text;
    const char* delta;
    const char* secondary;
    // Follows the unrounded comparison with pace, so it can be true while the arrow in `delta`
    // points up, as it does for 49.6 % used at half-way.
    bool underRate;
    MenuBarDangerLevel danger;
    bool inactive;
};

// Session pace is rounded before its arrow is chosen: at half-way 49.6 - 50 = -0.4 becomes 0 and
// reads up, while -0.5 becomes -1 and reads down. The weekly segment keeps the unrounded sign, so
// the same -0.4 reads down with 0 %. A week 60 % used against 57.14 % gone gives 2.86, shown as 3
// %. Below 2 % a session is idle and shows 0 %, so 1.9 is not rounded to 2 %. A week at 100 %
// raises the segment to Alert although the session is at 10 %.
const CodexSegmentCase kCodexSegmentCases[] = {
    {"SessionBelowPace", codexSession(40), codexWeek(20), CodexDisplayMode::PercentageWithRate,
     "40%", "\u25BC10%", "", true, MenuBarDangerLevel::Normal, false},
    {"SessionAheadOfPaceIsCaution", codexSession(60), codexWeek(20),
     CodexDisplayMode::PercentageWithRate, "60%", "\u25B210%", "", false,
     MenuBarDangerLevel::Caution, false},
    {"SessionNearItsLimitIsAlert", codexSession(90), codexWeek(20), CodexDisplayMode::Percentage,
     "90%", "", "", false, MenuBarDangerLevel::Alert, false},
    {"SessionFourTenthsUnderPaceReadsUpZero", codexSession(49.6), codexWeek(20),
     CodexDisplayMode::PercentageWithRate, "50%", "\u25B20%", "", true, MenuBarDangerLevel::Normal,
     false},
    {"SessionHalfUnderPaceReadsDownOne", codexSession(49.5), codexWeek(20),
     CodexDisplayMode::PercentageWithRate, "50%", "\u25BC1%", "", true, MenuBarDangerLevel::Normal,
     false},
    {"IdleSessionReadsZero", codexSession(1.9), codexWeek(20), CodexDisplayMode::PercentageWithRate,
     "0%", "\u25BC0%", "", true, MenuBarDangerLevel::Idle, false},
    {"TwoPercentIsNotIdle", codexSession(2.0), codexWeek(20), CodexDisplayMode::Percentage, "2%",
     "", "", true, MenuBarDangerLevel::Normal, false},
    {"WeeklyAheadOfPace", codexSession(40), codexWeek(60), CodexDisplayMode::WeeklyPercentWithRate,
     "W: 60%", "\u25B23%", "", false, MenuBarDangerLevel::Caution, false},
    {"WeeklyFourTenthsUnderPaceReadsDown", codexSession(40), codexWeek(49.6, 302400),
     CodexDisplayMode::WeeklyPercentWithRate, "W: 50%", "\u25BC0%", "", true,
     MenuBarDangerLevel::Normal, false},
    {"SessionAndWeekly", codexSession(40), codexWeek(20), CodexDisplayMode::SessionAndWeekly, "40%",
     "", "W: 20%", true, MenuBarDangerLevel::Normal, false},
    {"TimeRemaining", codexSession(40), codexWeek(20), CodexDisplayMode::TimeRemaining, "2h 30m",
     "", "", true, MenuBarDangerLevel::Normal, false},
    {"SessionWithTime", codexSession(40), codexWeek(20), CodexDisplayMode::SessionPercentAndTime,
     "40%", "", "2h 30m", true, MenuBarDangerLevel::Normal, false},
    {"WeekWithTime", codexSession(40), codexWeek(20), CodexDisplayMode::WeeklyPercentAndTime,
     "W: 20%", "", "3d 0h", true, MenuBarDangerLevel::Normal, false},
    {"MonthLongWindowIsLetteredM", codexSession(40), codexWeek(12, 259200, 43200),
     CodexDisplayMode::WeeklyPercent, "M: 12%", "", "", true, MenuBarDangerLevel::Normal, false},
    {"DollarModesShowTheWeek", codexSession(40), codexWeek(20), CodexDisplayMode::DailyDollar,
     "W: 20%", "", "", true, MenuBarDangerLevel::Normal, false},
    {"SpendModeWithoutSpendLimitShowsTheWeek", codexSession(40), codexWeek(20),
     CodexDisplayMode::SpendLimit, "W: 20%", "", "", true, MenuBarDangerLevel::Normal, false},
    {"PassedSessionResetReadsZeroAndEnded", codexSession(80, -1), codexWeek(20),
     CodexDisplayMode::PercentageWithRate, "0%", "\u25BC0%", "", true, MenuBarDangerLevel::Normal,
     true},
    {"FullWeekMakesASessionAlert", codexSession(10), codexWeek(100), CodexDisplayMode::Percentage,
     "10%", "", "", true, MenuBarDangerLevel::Alert, false},
    {"WeeklyOnlyPlanReadsTheWeekInSessionModes", CodexRateLimitWindow{}, codexWeek(30),
     CodexDisplayMode::SessionAndWeekly, "W: 30%", "", "", true, MenuBarDangerLevel::Normal, false},
    {"WeeklyOnlyTimeRemainingIsTheWeeks", CodexRateLimitWindow{}, codexWeek(30),
     CodexDisplayMode::TimeRemaining, "3d 0h", "", "", true, MenuBarDangerLevel::Normal, false},
    {"WeeklyOnlyAlmostUnusedIsNotInactiveBeforeItsReset", CodexRateLimitWindow{}, codexWeek(0.4),
     CodexDisplayMode::Percentage, "W: 0%", "", "", true, MenuBarDangerLevel::Normal, false},
};

class SecondaryCodexSegmentTest : public SecondaryCodexReadingsTest,
                                  public ::quillmere::testing::TableRow<CodexSegmentCase> {};

TABLE_TEST_P(SecondaryCodexSegmentTest, FillsEveryField)
{
    const CodexSegmentCase& c = GetParam();
    // codexLimits takes the session first and the week second. A default CodexRateLimitWindow as
    // the session stands for a plan that has only a weekly limit, and session modes then read the
    // week.
    const std::unique_ptr<SecondaryCodexAccountVM> model = showing(codexLimits(c.session, c.week));
    const core::MenuBarSegment segment = model->menuBarSegment(c.mode);
    EXPECT_EQ(segment.text, QString::fromUtf8(c.text));
    EXPECT_EQ(segment.delta, QString::fromUtf8(c.delta));
    EXPECT_EQ(segment.secondaryText, QString::fromUtf8(c.secondary));
    EXPECT_EQ(segment.isUnderRate, c.underRate);
    EXPECT_EQ(segment.dangerLevel, c.danger);
    EXPECT_EQ(segment.isInactive, c.inactive);
    EXPECT_EQ(segment.toolID, core::ToolID::Codex);
    EXPECT_EQ(segment.accountLabel, QStringLiteral("CO2"));
    EXPECT_FALSE(segment.accountSelectionID);
    EXPECT_FALSE(segment.isResetCountdown);
}

INSTANTIATE_TABLE(Cases, SecondaryCodexSegmentTest, kCodexSegmentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// No limits are applied here, so the segment shows a dash and blank strings. isUnderRate is still
// true and isInactive false: missing data must look neither ahead of pace nor like an ended
// session.
TEST_F(SecondaryCodexReadingsTest, NotConnectedReadsADash)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model = make(homeAccount());
    const core::MenuBarSegment segment = model->menuBarSegment(CodexDisplayMode::SessionAndWeekly);
    EXPECT_EQ(segment.text, QStringLiteral("\u2014"));
    EXPECT_TRUE(segment.delta.isEmpty());
    EXPECT_TRUE(segment.secondaryText.isEmpty());
    EXPECT_TRUE(segment.isUnderRate);
    EXPECT_FALSE(segment.isInactive);
    EXPECT_TRUE(model->sessionRateText().isEmpty());
    EXPECT_TRUE(model->weeklyRateText().isEmpty());
    EXPECT_FALSE(model->rpcConnected());
    EXPECT_FALSE(model->nextRefreshAt());
}

TEST_F(SecondaryCodexReadingsTest, RemainingModeNeverGoesBelowZero)
{
    // With this preference on, readings show 100 minus the used percent. The session gives 100 -
    // 40 = 60, and the overdrawn week gives 100 - 120 = -20, which has to be held at 0.
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(40), codexWeek(120)));
    EXPECT_EQ(model->menuBarSegment(CodexDisplayMode::SessionAndWeekly).text,
              QStringLiteral("60%"));
    EXPECT_EQ(model->menuBarSegment(CodexDisplayMode::SessionAndWeekly).secondaryText,
              QStringLiteral("W: 0%"));
}

TEST_F(SecondaryCodexReadingsTest, ResetTimesFollowTheCodexTimeStyle)
{
    // The session resets 9000 s after 08:00 UTC: 10:30 UTC, 16:00 in Kolkata.
    const ::quillmere::testing::LocalTimeZone zone("Asia/Kolkata");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(40), codexWeek(20)));
    // The style changes on a model that already exists, and the next segment has to follow it.
    // `both` puts the clock time after the remaining time; `clockTime` shows it alone.
    m_preferences.setString(QStringLiteral("QM.codex.timeDisplayStyle"), QStringLiteral("both"));
    EXPECT_EQ(model->menuBarSegment(CodexDisplayMode::TimeRemaining).text,
              QStringLiteral("2h 30m · 4:00 PM"));
    m_preferences.setString(QStringLiteral("QM.codex.timeDisplayStyle"),
                            QStringLiteral("clockTime"));
    EXPECT_EQ(model->menuBarSegment(CodexDisplayMode::SessionPercentAndTime).secondaryText,
              QStringLiteral("4:00 PM"));
    // The default locale is shared by the whole process, so later tests would otherwise run with
    // the US one. The checks above are EXPECT, not ASSERT, so a failed one does not return before
    // this line.
    QLocale::setDefault(QLocale::c());
}

TEST_F(SecondaryCodexReadingsTest, PreciseWeeklyRateShowsTwoDecimals)
{
    // The week is 49.6 % used at half-way, a pace of -0.4. The segment keeps the value and its
    // down arrow, while weeklyRateText() works in whole percents and turns it into an up arrow
    // with 0.
    m_preferences.setBool(QStringLiteral("QM.codex.preciseRateDisplay"), true);
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(40), codexWeek(49.6, 302400)));
    EXPECT_EQ(model->menuBarSegment(CodexDisplayMode::WeeklyPercentWithRate).delta,
              QStringLiteral("\u25BC0.40%"));
    // The display interface has no two-decimal form.
    EXPECT_EQ(model->weeklyRateText(), QStringLiteral("\u25B20%"));
}

// ---- Danger, columns and countdowns ------------------------------------------------------------

struct CodexSpendCase {
    const char* name;
    const char* limitText;
    CodexRateLimitWindow session;
    // `overall` is checked against dangerLevel(), `spendMode` against the level for the SpendLimit
    // mode; the two differ when a window is in use.
    MenuBarDangerLevel overall;
    MenuBarDangerLevel spendMode;
    bool creditsColumn;
};

// 46 spent of 50 is 92 % and gives Caution in the spend mode. It reaches the overall level while
// both windows are at 0; with 40 % of a session used, the overall level is that of the windows,
// Normal. The limit must be a plain positive number: with `0`, a currency sign or a leading space
// the account reads as if it had no spend limit.
const CodexSpendCase kCodexSpendCases[] = {
    {"BothWindowsEmptyFollowTheSpendLimit", "50", CodexRateLimitWindow{0, 300, std::nullopt},
     MenuBarDangerLevel::Caution, MenuBarDangerLevel::Caution, true},
    {"UsedWindowsFollowTheWindows", "50", codexSession(40), MenuBarDangerLevel::Normal,
     MenuBarDangerLevel::Caution, true},
    {"ZeroLimitIsIgnored", "0", CodexRateLimitWindow{0, 300, std::nullopt},
     MenuBarDangerLevel::Normal, MenuBarDangerLevel::Normal, false},
    {"LimitThatIsNotANumberIsIgnored", "$50", CodexRateLimitWindow{0, 300, std::nullopt},
     MenuBarDangerLevel::Normal, MenuBarDangerLevel::Normal, false},
    {"LimitWithLeadingSpaceIsIgnored", " 50", CodexRateLimitWindow{0, 300, std::nullopt},
     MenuBarDangerLevel::Normal, MenuBarDangerLevel::Normal, false},
};

class SecondaryCodexSpendTest : public SecondaryCodexReadingsTest,
                                public ::quillmere::testing::TableRow<CodexSpendCase> {};

TABLE_TEST_P(SecondaryCodexSpendTest, ASpendLimitCountsOnlyWithAPositiveLimit)
{
    const CodexSpendCase& c = GetParam();
    CodexRateLimits limits = codexLimits(c.session, CodexRateLimitWindow{0, 10080, std::nullopt});
    // The spent amount and the 92.0 are the same for each row, so a row is ignored because of its
    // limit text and not because of a low percent.
    limits.spendLimit = codex::CodexSpendLimit{QStringLiteral("46"), QString::fromUtf8(c.limitText),
                                               QStringLiteral("4"),  92.0,
                                               std::nullopt,         std::nullopt};
    const std::unique_ptr<SecondaryCodexAccountVM> model = showing(limits);
    EXPECT_EQ(model->dangerLevel(), c.overall);
    EXPECT_EQ(model->modeDangerLevel(CodexDisplayMode::SpendLimit), c.spendMode);
    EXPECT_EQ(model->columnWindows(CodexDisplayMode::SpendLimit).credits, c.creditsColumn);
    EXPECT_EQ(model->menuBarSegment(CodexDisplayMode::SpendLimit).text,
              c.creditsColumn ? QStringLiteral("46/50") : QStringLiteral("W: 0%"));
}

INSTANTIATE_TABLE(Cases, SecondaryCodexSpendTest, kCodexSpendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// With 500000 s left, 104800 of the week's 604800 s are gone, about 17.3 %, so 60 % used is far
// ahead of pace and gives Caution. In the second model, 5 % of a half-gone session is Normal, and
// the overall level has to come from the week.
TEST_F(SecondaryCodexReadingsTest, EqualPercentsTakeTheSessionLevel)
{
    // Session 60 % half-way (caution); week 60 % of a week 57 % gone (caution too), then ahead.
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(60), codexWeek(60, 500000)));
    EXPECT_EQ(model->weeklyDangerLevel(), MenuBarDangerLevel::Caution);
    EXPECT_EQ(model->sessionDangerLevel(), MenuBarDangerLevel::Caution);
    const std::unique_ptr<SecondaryCodexAccountVM> ahead =
        showing(codexLimits(codexSession(5), codexWeek(60, 500000)));
    EXPECT_EQ(ahead->dangerLevel(), MenuBarDangerLevel::Caution);
    EXPECT_EQ(ahead->sessionDangerLevel(), MenuBarDangerLevel::Normal);
}

struct CodexColumnCase {
    const char* name;
    bool weeklyOnly;
    CodexDisplayMode mode;
    SecondaryCodexAccountVM::ColumnWindows expected;
};

// SessionAndWeekly sets two flags, a dollar mode the one for the week. Without a session limit
// even Percentage moves to the week, so the column agrees with what the segment reads in that
// case.
const CodexColumnCase kCodexColumnCases[] = {
    {"PercentageIsTheSession", false, CodexDisplayMode::Percentage, {true, false, false}},
    {"TimeIsTheSession", false, CodexDisplayMode::TimeRemaining, {true, false, false}},
    {"BothWindows", false, CodexDisplayMode::SessionAndWeekly, {true, true, false}},
    {"DollarsAreTheWeek", false, CodexDisplayMode::MonthlyDollar, {false, true, false}},
    {"WeeklyOnlyMakesEveryModeTheWeek", true, CodexDisplayMode::Percentage, {false, true, false}},
};

class SecondaryCodexColumnTest : public SecondaryCodexReadingsTest,
                                 public ::quillmere::testing::TableRow<CodexColumnCase> {};

TABLE_TEST_P(SecondaryCodexColumnTest, NamesTheLimitsOfAMode)
{
    const CodexColumnCase& c = GetParam();
    const std::unique_ptr<SecondaryCodexAccountVM> model = showing(
        codexLimits(c.weeklyOnly ? CodexRateLimitWindow{} : codexSession(40), codexWeek(20)));
    EXPECT_EQ(model->columnWindows(c.mode), c.expected);
}

INSTANTIATE_TABLE(Cases, SecondaryCodexColumnTest, kCodexColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexCountdownCase {
    const char* name;
    CodexRateLimitWindow session;
    CodexRateLimitWindow week;
    std::optional<QString> text;
    // Empty both for a session countdown and for no countdown, so the letter means something only
    // together with `text`.
    std::optional<QString> letter;
};

// A window at 100 % is at its limit; 99 % gives nothing. 3660 s is 1h 1m, and 7200 s keeps its
// zero minutes as 2h 0m. The session comes first: when it is full but has no reset time, the
// result is empty even though the week is full and has one.
const CodexCountdownCase kCodexCountdownCases[] = {
    {"SessionAtItsLimit", codexSession(100, 3660), codexWeek(20), QStringLiteral("1h 1m"),
     std::nullopt},
    {"WeekAtItsLimit", codexSession(40), codexWeek(100, 7200), QStringLiteral("2h 0m"),
     QStringLiteral("W")},
    {"SessionWithoutResetGivesNothing", CodexRateLimitWindow{100, 300, std::nullopt},
     codexWeek(100), std::nullopt, std::nullopt},
    {"NeitherAtItsLimit", codexSession(99), codexWeek(99), std::nullopt, std::nullopt},
};

class SecondaryCodexCountdownTest : public SecondaryCodexReadingsTest,
                                    public ::quillmere::testing::TableRow<CodexCountdownCase> {};

TABLE_TEST_P(SecondaryCodexCountdownTest, CountsDownTheWindowAtItsLimit)
{
    const CodexCountdownCase& c = GetParam();
    const std::unique_ptr<SecondaryCodexAccountVM> model = showing(codexLimits(c.session, c.week));
    EXPECT_EQ(model->limitCountdownText(), c.text);
    EXPECT_EQ(model->limitCountdownLetter(), c.letter);
}

INSTANTIATE_TABLE(Cases, SecondaryCodexCountdownTest, kCodexCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Writers -----------------------------------------------------------------------------------

TEST_F(SecondaryCodexReadingsTest, DemoReadingsFollowTheAccountNumber)
{
    // The account number selects the demo figures: number 4 reads 99 % and 93 %, number 1 reads 49
    // % and 36 %.
    const std::unique_ptr<SecondaryCodexAccountVM> fourth = make(homeAccount(4));
    fourth->setUseMockData(true);
    EXPECT_EQ(fourth->rateLimits().primary.rawUsedPercent, 99);
    EXPECT_EQ(fourth->rateLimits().secondary.rawUsedPercent, 93);
    const std::unique_ptr<SecondaryCodexAccountVM> first =
        make(homeAccount(1, QStringLiteral(".codex-one")));
    first->setUseMockData(true);
    EXPECT_EQ(first->rateLimits().primary, (CodexRateLimitWindow{49, 300, kExtraCodexNow + 9000}));
    EXPECT_EQ(first->rateLimits().secondary,
              (CodexRateLimitWindow{36, 10080, kExtraCodexNow + 259200}));
    EXPECT_TRUE(first->isConnected());
    EXPECT_EQ(first->lastUpdated(), kExtraCodexNow);
    EXPECT_EQ(first->nextRefreshAt(), kExtraCodexNow + 120);
}

TEST_F(SecondaryCodexReadingsTest, AWeekWithoutDataRecordsNothing)
{
    // The missing week stops recording altogether: the session has a valid 40 % reading, yet its
    // curve stays empty too.
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(40), CodexRateLimitWindow{}));
    EXPECT_TRUE(model->dailyUsageHistory().entries.isEmpty());
    EXPECT_TRUE(model->sessionCurveHistory().readings.isEmpty());
}

// A window of 43200 minutes is 30 days, so its percent does not fit a seven-day curve and is kept
// out of it. The daily history and the session curve still get their readings.
TEST_F(SecondaryCodexReadingsTest, AMonthLongWindowFeedsTheDailyHistoryButNotTheWeeklyCurve)
{
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(40), codexWeek(12, 259200, 43200)));
    EXPECT_EQ(model->dailyUsageHistory().entries.size(), 1);
    EXPECT_TRUE(model->weeklyCurveHistory().readings.isEmpty());
    EXPECT_FALSE(model->sessionCurveHistory().readings.isEmpty());
}

// ---- Display interface -------------------------------------------------------------------------

TEST_F(SecondaryCodexReadingsTest, FixedAnswersOfTheDisplayInterface)
{
    // With 12600 of 18000 s left, 5400 s are gone, so the pace is exactly 0. Being on pace reads
    // as up 0 % yet counts as under rate.
    const std::unique_ptr<SecondaryCodexAccountVM> model =
        showing(codexLimits(codexSession(30, 12600), codexWeek(20)));
    // 30 % used of a session 30 % gone.
    EXPECT_EQ(model->sessionRateText(), QStringLiteral("\u25B20%"));
    EXPECT_TRUE(model->isUnderRate());
    EXPECT_TRUE(model->showBankedResets());
    // Text that is not a boolean leaves the setting at its default of true, while a stored false
    // turns it off.
    m_preferences.setString(QStringLiteral("QM.codex.showBankedResets"), QStringLiteral("no"));
    EXPECT_TRUE(model->showBankedResets());
    m_preferences.setBool(QStringLiteral("QM.codex.showBankedResets"), false);
    EXPECT_FALSE(model->showBankedResets());
    EXPECT_TRUE(model->hasCLICredentials());
    EXPECT_FALSE(model->hasWebCredentials());
    EXPECT_FALSE(model->needsSetup());
    // Although showing() applied a parse result, sessionData() returns an empty one; the limits
    // are reached through rateLimits() instead.
    EXPECT_EQ(model->sessionData(), codex::SessionParseResult());
    // Compares addresses, not contents: two calls must return a reference to one and the same
    // object.
    EXPECT_EQ(&SecondaryCodexAccountVM::sessionHistory(),
              &SecondaryCodexAccountVM::sessionHistory());

    // One percent above the share gone is enough to leave the under-rate state: 31 - 30 = 1.
    const std::unique_ptr<SecondaryCodexAccountVM> ahead =
        showing(codexLimits(codexSession(31, 12600), codexWeek(20)));
    EXPECT_EQ(ahead->sessionRateText(), QStringLiteral("\u25B21%"));
    EXPECT_FALSE(ahead->isUnderRate());
}

} // namespace
} // namespace quillmere::providers::secondary
