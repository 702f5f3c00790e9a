/*
 * Drives the Codex usage model through its public calls and checks what it decides: which session
 * folders it accepts, what the connection check concludes, how long silent recovery waits, which
 * notices go out, and what the menu bar columns say. The fixture stands in for the outside world:
 * tests queue web answers in m_webResults and delays in m_webDelays, move m_clock by hand, and
 * read m_webCalls and m_notices afterwards. Sign-in, preferences and account name are set before
 * makeModel() where a test depends on them. settle() lets pending work run before the results are
 * read.
 */
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/codex/SessionFiles.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"
#include "support/UnderUseSwitch.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::providers::codex {
namespace {

using core::ConnectionDoctorOutcome;

// ---- Extra session folders ----------------------------------------------------------------

class CodexVMFoldersTest : public CodexUsageViewModelTest {
protected:
    // archived_sessions is made before the model, so that a link to it in the tests below leads to
    // a real folder.
    void SetUp() override
    {
        makeSessionsFolder();
        QDir().mkpath(m_home.file(QStringLiteral(".codex/archived_sessions")));
        makeModel();
    }
    // Creates the folder under the test's home and returns its full path. It has to exist, since
    // addSessionFolder() refuses a missing path before it looks at anything else.
    QString folder(const QString& relative)
    {
        QDir().mkpath(m_home.file(relative));
        return m_home.file(relative);
    }
};

TEST_F(CodexVMFoldersTest, BuiltInFoldersAreIncludedAutomatically)
{
    const QString automatic = QStringLiteral("This folder is already included automatically.");
    EXPECT_EQ(m_model->addSessionFolder(m_home.file(QStringLiteral(".codex"))), automatic);
    EXPECT_EQ(m_model->addSessionFolder(m_home.file(QStringLiteral(".codex/sessions"))), automatic);
    // The link has a name of its own, so a comparison of path texts would let it through. It must
    // be recognised by the folder it leads to.
    const QString link = m_home.file(QStringLiteral("archive-link"));
    ASSERT_TRUE(QFile::link(m_home.file(QStringLiteral(".codex/archived_sessions")), link));
    EXPECT_EQ(m_model->addSessionFolder(link), automatic);
}

TEST_F(CodexVMFoldersTest, AFolderIsAddedOnce)
{
    const QString other = folder(QStringLiteral("mount/sessions"));
    // No value means the folder was accepted; otherwise the result is the message for the user.
    EXPECT_EQ(m_model->addSessionFolder(other), std::nullopt);
    EXPECT_EQ(m_model->additionalSessionDirectories(), QStringList{other});
    // Read back through SessionFiles, which shows that the addition reached the preferences and
    // not just the model's own list.
    EXPECT_EQ(SessionFiles::additionalDirectoryURLs(m_preferences), QStringList{other});
    const QString link = m_home.file(QStringLiteral("mount-link"));
    ASSERT_TRUE(QFile::link(other, link));
    EXPECT_EQ(m_model->addSessionFolder(link), QStringLiteral("This folder is already included."));
    EXPECT_EQ(m_model->readableAdditionalFolderCount(), 1);
}

// The order checked is: readable folder, then kind of folder, then duplicate, then the limit of 8.
// A path that fails several tests gets the message of the earliest one.
TEST_F(CodexVMFoldersTest, RefusalsComeInOrder)
{
    EXPECT_EQ(m_model->addSessionFolder(m_home.file(QStringLiteral("missing"))),
              QStringLiteral("Choose a readable folder."));
    // An existing file gets the same message as a missing path: being readable is not enough, it
    // must be a folder.
    EXPECT_EQ(m_model->addSessionFolder(m_home.write(QStringLiteral("plain"), "x")),
              QStringLiteral("Choose a readable folder."));
    // This folder exists and is readable, so the refusal is about its kind. The empty folders
    // named sessions in these tests are accepted, so log files need not be in place yet.
    EXPECT_EQ(m_model->addSessionFolder(folder(QStringLiteral("logs"))),
              QStringLiteral("Choose a Codex home, sessions, or archived_sessions folder."));
    // Indexes 0 to 7 fill the eight places. ASSERT stops the test at the first refusal, because
    // the limit check below means nothing unless the list is full; machine8 is then the ninth.
    for (int index = 0; index < 8; ++index) {
        ASSERT_EQ(
            m_model->addSessionFolder(folder(QStringLiteral("machine%1/sessions").arg(index))),
            std::nullopt);
    }
    EXPECT_EQ(m_model->addSessionFolder(folder(QStringLiteral("machine8/sessions"))),
              QStringLiteral("You can add up to 8 token folders."));
    // The duplicate and the Codex-folder checks come before the limit.
    EXPECT_EQ(m_model->addSessionFolder(m_home.file(QStringLiteral("machine0/sessions"))),
              QStringLiteral("This folder is already included."));
    EXPECT_EQ(m_model->addSessionFolder(folder(QStringLiteral("logs"))),
              QStringLiteral("Choose a Codex home, sessions, or archived_sessions folder."));
}

TEST_F(CodexVMFoldersTest, RemovingRewritesTheSetting)
{
    const QString other = folder(QStringLiteral("mount/sessions"));
    ASSERT_EQ(m_model->addSessionFolder(other), std::nullopt);
    // Removing a path that was never added must leave the list as it was.
    m_model->removeSessionFolder(m_home.file(QStringLiteral("elsewhere")));
    EXPECT_EQ(m_model->additionalSessionDirectories(), QStringList{other});
    m_model->removeSessionFolder(other);
    EXPECT_TRUE(m_model->additionalSessionDirectories().isEmpty());
    EXPECT_TRUE(SessionFiles::additionalDirectoryURLs(m_preferences).isEmpty());
}

// ---- Connection check ---------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, WorkingCredentialsAreHealthy)
{
    // The sign-in is stored before the model is made, and the web answer is queued before the
    // check asks for it.
    signIn();
    makeModel();
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0), m_credentials));
    QCoro::waitFor(m_model->runDoctor());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::Healthy);
    // One good answer settles the check: no repair step runs and no second request is made.
    EXPECT_EQ(m_webCalls.size(), 1u);
    EXPECT_FALSE(m_model->isRunningDoctor());
}

TEST_F(CodexUsageViewModelTest, ASecondCheckWithinFifteenSecondsCoolsDown)
{
    signIn();
    makeModel();
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0), m_credentials));
    QCoro::waitFor(m_model->runDoctor());
    // The cool-down ends at exactly 15 s: at 14.9 s the check is turned away without a web call,
    // and 0.1 s later it runs again. The refused check did not restart the wait, or the third one
    // would be refused as well.
    m_clock.advance(14.9);
    QCoro::waitFor(m_model->runDoctor());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::CoolingDown);
    EXPECT_EQ(m_webCalls.size(), 1u);
    m_clock.advance(0.1);
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0), m_credentials));
    QCoro::waitFor(m_model->runDoctor());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::Healthy);
}

TEST_F(CodexUsageViewModelTest, ACheckWithNothingSetUpNeedsALoginAndLeavesThePrompt)
{
    makeModel();
    m_model->start();
    settle();
    // Premise of the test: the prompt is showing before the check, so its absence afterwards is
    // the check's doing.
    ASSERT_TRUE(m_model->isSetupNeeded());
    QCoro::waitFor(m_model->runDoctor());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::NeedsLogin);
    // The repair steps count as set up, whatever they found: the status rows take over.
    EXPECT_FALSE(m_model->isSetupNeeded());
    // Without a sign-in there is no token to send, so the check ends with NeedsLogin before any
    // request goes out.
    EXPECT_TRUE(m_webCalls.empty());
}

TEST_F(CodexUsageViewModelTest, ACheckDuringAPassQueuesAPassAndJudgesAtOnce)
{
    signIn();
    makeModel();
    m_webDelays.push_back(30.0); // the pass's web reading answers 30 s later
    QCoro::Task<> pass = m_model->runRefreshPass();
    // The pass has already run as far as its web request when runRefreshPass() returns, so the
    // call is counted without settle(). It then stays suspended on the 30 s delay.
    ASSERT_EQ(m_webCalls.size(), 1u);
    // The probe's own reading fails at once; nothing good has come since.
    QCoro::Task<> check = m_model->runDoctor();
    settle();
    // The check is finished while the pass still waits: it must not hang on the slow request.
    EXPECT_TRUE(check.isReady());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::NeedsLogin);
    EXPECT_FALSE(m_model->isRunningDoctor());
    EXPECT_EQ(m_webCalls.size(), 2u);
    // Queued after the check has ended. Had it been there earlier, the check's own request would
    // have taken it and the outcome would not be NeedsLogin.
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0), m_credentials));
    m_clock.advance(30.0);
    QCoro::waitFor(pass);
    // The pass answered, then went round once more for the check.
    EXPECT_EQ(m_webCalls.size(), 3u);
    QCoro::waitFor(check);
}

// The first answer fails, so the check goes on to its repair: it takes the token from the command
// line's auth file and asks again. The good second answer makes the outcome Repaired, where a good
// first one would give Healthy.
TEST_F(CodexUsageViewModelTest, ACheckRepairsWithTheCommandLinesNewTokens)
{
    signIn();
    makeModel();
    m_webResults.push_back(
        codexVMWebError(CodexWebServiceError::of(CodexWebServiceError::Kind::DecodeFailed)));
    const QString fresh = codexVMToken(QStringLiteral("acct-1"), QStringLiteral("fresh"));
    // Written after the model is made, so the model still starts from the older stored token.
    writeAuthFile(fresh, QStringLiteral("refresh-2"));
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0), m_credentials));
    QCoro::waitFor(m_model->runDoctor());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::Repaired);
    ASSERT_EQ(m_webCalls.size(), 2u);
    // The token sent with the second request shows that the retry used the file and did not just
    // repeat the first attempt.
    EXPECT_EQ(m_webCalls[1].accessToken, fresh);
}

TEST_F(CodexUsageViewModelTest, ACheckDuringABackOffReportsRateLimited)
{
    signIn();
    makeModel();
    CodexWebServiceError limited =
        CodexWebServiceError::of(CodexWebServiceError::Kind::RateLimited);
    // The clock does not move after this answer, so the check falls inside the 120 s. It must
    // report the back-off without a request, hence still one web call at the end.
    limited.retryAfter = 120.0;
    m_webResults.push_back(codexVMWebError(limited));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    QCoro::waitFor(m_model->runDoctor());
    EXPECT_EQ(m_model->lastDoctorOutcome(), ConnectionDoctorOutcome::RateLimited);
    EXPECT_EQ(m_webCalls.size(), 1u);
}

// ---- Silent recovery ----------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, SilentRecoveryWaitsLongerEachTime)
{
    signIn();
    makeModel();
    m_model->start();
    settle();
    // Every answer refuses the sign-in: the model asks to reconnect and keeps trying quietly.
    const auto refuse = [this] {
        m_webResults.clear();
        for (int index = 0; index < 4; ++index) {
            m_webResults.push_back(codexVMWebError(
                CodexWebServiceError::of(CodexWebServiceError::Kind::NeedsRelogin)));
        }
    };
    refuse();
    QCoro::waitFor(m_model->fetchWebRateLimits());
    ASSERT_TRUE(m_model->requiresReconnect());
    // The wait doubles from 300 s: 600, 1200, 2400. The next doubling would be 4800, but it stops
    // at 3600, and the repeated last entry shows that it stays there.
    const std::vector<double> waits{300.0, 600.0, 1200.0, 2400.0, 3600.0, 3600.0};
    for (const double wait : waits) {
        refuse();
        // Counted afresh in each round, since the attempt at the end of the round before added a
        // call.
        const size_t before = m_webCalls.size();
        // Stops one second short of the wait to show that nothing is sent early. The last second
        // must then bring exactly one call. For the first round that is none at 299 s and one at
        // 300 s.
        m_clock.advance(wait - 1.0);
        settle();
        EXPECT_EQ(m_webCalls.size(), before) << "after " << wait - 1.0 << " s";
        m_clock.advance(1.0);
        settle();
        EXPECT_EQ(m_webCalls.size(), before + 1) << "after " << wait << " s";
    }
}

TEST_F(CodexUsageViewModelTest, NewTokensFromTheCommandLineEndTheSilentRecovery)
{
    signIn();
    makeModel();
    m_webResults.push_back(
        codexVMWebError(CodexWebServiceError::of(CodexWebServiceError::Kind::NeedsRelogin)));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    ASSERT_TRUE(m_model->requiresReconnect());
    const QString fresh = codexVMToken(QStringLiteral("acct-1"), QStringLiteral("fresh"));
    writeAuthFile(fresh, QStringLiteral("refresh-2"));
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0), m_credentials));
    // The first silent attempt comes after 300 s. It finds the new token in the auth file, and the
    // good answer ends the need to reconnect.
    m_clock.advance(300.0);
    settle();
    EXPECT_FALSE(m_model->requiresReconnect());
    const size_t after = m_webCalls.size();
    // An hour is the longest wait between silent attempts, so a recovery still running would have
    // made a call by now.
    m_clock.advance(3600.0);
    settle();
    EXPECT_EQ(m_webCalls.size(), after);
}

// ---- Notices ------------------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, OnlyAReadingAlreadyFreshFeedsTheAllowanceTracker)
{
    // The tracker's key in the preferences is the trace looked for: as long as it is missing, no
    // reading has been handed on.
    const QString tracker = QStringLiteral("QM.codex.allowanceChange");
    makeModel();
    // The same reading is applied at 0, 601 and 1201 s. Just the gap to the reading before
    // changes: none, 601 s, 600 s. The limit is therefore ten minutes, with the 600th second still
    // inside it.
    SessionParseResult logged;
    logged.rateLimits = codexVMLimits(10.0, 30.0, 3600.0, 3.0 * 86400.0);
    logged.sessionData.todayCost = 2.5;
    // The first reading of the run: nothing was read before it.
    m_model->applySessionResult(logged);
    EXPECT_FALSE(m_preferences.contains(tracker));
    // The reading before is 601 s old.
    m_clock.advance(601.0);
    m_model->applySessionResult(logged);
    EXPECT_FALSE(m_preferences.contains(tracker));
    // The reading before is 600 s old.
    m_clock.advance(600.0);
    m_model->applySessionResult(logged);
    EXPECT_TRUE(m_preferences.contains(tracker));
}

// At 92% the identifier and the text name the threshold passed, 90, not the percentage read. The
// session at 92% is fuller than the week at 40%, so the body speaks of the session. The comparison
// stops before the time itself.
TEST_F(CodexUsageViewModelTest, AThresholdNoticeNamesTheFullerWindow)
{
    m_accountName = QStringLiteral("Work");
    makeModel();
    m_model->applyLimits(codexVMLimits(92.0, 40.0, 3600.0, 3.0 * 86400.0), false);
    ASSERT_FALSE(m_notices.isEmpty());
    EXPECT_EQ(m_notices.first().identifier, QStringLiteral("qm.codex.usage.90"));
    EXPECT_EQ(m_notices.first().title, QStringLiteral("Codex · Work Usage at 90%"));
    EXPECT_TRUE(m_notices.first().body.startsWith(
        QStringLiteral("5-Hour Session has reached 90%. Resets at ")));
}

TEST_F(CodexUsageViewModelTest, ATieNamesTheWeeklyAndAMonthNamesItsDate)
{
    makeModel();
    // Both windows stand at exactly 90%, which already counts as reaching the threshold. With
    // neither fuller than the other, the weekly one is named.
    CodexRateLimits limits = codexVMLimits(90.0, 90.0, 3600.0, 3.0 * 86400.0);
    m_model->applyLimits(limits, false);
    ASSERT_FALSE(m_notices.isEmpty());
    EXPECT_TRUE(m_notices.first().body.startsWith(QStringLiteral("Weekly Limit has reached 90%.")));
    EXPECT_EQ(m_notices.first().title, QStringLiteral("Codex Usage at 90%"));
}

TEST_F(CodexUsageViewModelTest, NoticesOffPostNothing)
{
    // Set before any limits are applied. At 95% a notice would otherwise be due, as the 92%
    // reading in the test above shows.
    m_preferences.setBool(QStringLiteral("codex.notificationsEnabled"), false);
    makeModel();
    m_model->applyLimits(codexVMLimits(95.0, 95.0, 3600.0, 86400.0), false);
    EXPECT_TRUE(m_notices.isEmpty());
}

TEST_F(CodexUsageViewModelTest, RoomToSpareWaitsForItsSwitch)
{
    makeModel();
    // With 36 of a week's 168 hours left, about 79% of the week has gone by while 20% of the
    // allowance is used.
    const CodexRateLimits limits = codexVMLimits(10.0, 20.0, 3600.0, 36 * 3600.0);
    // Counts by identifier, so that other notices in the list do not matter. The helper applies
    // the limits through the first function and watches the count through this one.
    const auto roomNotices = [this] {
        return std::count_if(m_notices.cbegin(), m_notices.cend(), [](const auto& notice) {
            return notice.identifier == QStringLiteral("qm.codex.underuse");
        });
    };
    ASSERT_TRUE(quillmere::testing::underUseWaitsForItsSwitch(
        m_preferences, [&] { m_model->applyLimits(limits, false); }, roomNotices));
    EXPECT_EQ(m_notices.back().title, QStringLiteral("Codex: you have room to spare"));
    EXPECT_EQ(m_notices.back().body, quillmere::testing::kRoomToSpareWeekBody);
}

// ---- Columns ------------------------------------------------------------------------------

struct CodexChecksRightCase {
    const char* name;
    // The mode in the left column, for which a partner on the right is proposed.
    CodexDisplayMode left;
    // If true, the session window is blanked before the proposal is asked for.
    bool weeklyOnly;
    CodexDisplayMode expected;
};

// The proposal complements the left column. A session or money mode on the left brings the weekly
// percentage, a weekly mode brings the session percentage, and a left column that shows both
// brings the day's cost. Without a session window the day's cost is proposed too: TimeRemaining
// gives WeeklyPercentWithRate with a session and DailyDollar without.
const CodexChecksRightCase kCodexChecksRightCases[] = {
    {"TimeRemaining", CodexDisplayMode::TimeRemaining, false,
     CodexDisplayMode::WeeklyPercentWithRate},
    {"TimeRemainingWeeklyOnly", CodexDisplayMode::TimeRemaining, true,
     CodexDisplayMode::DailyDollar},
    {"Weekly", CodexDisplayMode::WeeklyPercent, false, CodexDisplayMode::PercentageWithRate},
    {"WeeklyOnlyWeekly", CodexDisplayMode::WeeklyPercentAndTime, true,
     CodexDisplayMode::DailyDollar},
    {"Both", CodexDisplayMode::SessionAndWeekly, false, CodexDisplayMode::DailyDollar},
    {"Session", CodexDisplayMode::Percentage, false, CodexDisplayMode::WeeklyPercentWithRate},
    {"Money", CodexDisplayMode::MonthlyDollar, false, CodexDisplayMode::WeeklyPercentWithRate},
};

// The first base brings the model and its fakes, the second the table row that GetParam() returns.
class CodexVMRightColumnTest : public CodexUsageViewModelTest,
                               public ::quillmere::testing::TableRow<CodexChecksRightCase> {};

TABLE_TEST_P(CodexVMRightColumnTest, ProposesTheSecondReadout)
{
    makeModel();
    const CodexChecksRightCase& c = GetParam();
    CodexRateLimits limits = codexVMLimits(20.0, 20.0, 3600.0, 86400.0);
    if (c.weeklyOnly) {
        // A default window takes the place of the session limit. It has to go in before
        // applyLimits(), because the proposal depends on the limits held as well as on the left
        // mode.
        limits.primary = CodexRateLimitWindow{};
    }
    m_model->applyLimits(limits, false);
    EXPECT_EQ(m_model->defaultRightColumn(c.left), c.expected);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TABLE(Cases, CodexVMRightColumnTest, kCodexChecksRightCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, TheRightColumnReadsTheStoredChoice)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(20.0, 30.0, 3600.0, 86400.0), false);
    EXPECT_EQ(m_model->rightDisplayMode(), std::nullopt);
    m_preferences.setString(QStringLiteral("QM.codex.menuBar.right"),
                            QStringLiteral("weeklyPercent"));
    // The first model is dropped so that a second one is built with the choice already in the
    // preferences, as after a restart.
    m_model.reset();
    signIn();
    makeModel();
    m_webResults.push_back(codexVMWebOk(codexVMLimits(20.0, 30.0, 3600.0, 86400.0), m_credentials));
    QCoro::waitFor(m_model->fetchWebRateLimits());
    EXPECT_EQ(m_model->rightDisplayMode(), CodexDisplayMode::WeeklyPercent);
    EXPECT_EQ(m_model->leftColumn(), QStringLiteral("percentageWithRate"));
    const std::optional<core::MenuBarSegment> right = m_model->rightColumnSegment();
    ASSERT_TRUE(right.has_value());
    // The number is the weekly 30% from the web answer, not the session's 20%.
    EXPECT_EQ(right->text, QStringLiteral("W: 30%"));
}

// ---- Reset times --------------------------------------------------------------------------

struct CodexWindowTimeCase {
    const char* name;
    claude::TimeDisplayStyle style;
    std::optional<double> resetIn; // seconds after kCodexVMStart; none: no reset instant
    const char* expected;
};

// kCodexVMStart is 08:00 UTC, 13:30 in Kolkata: a reset 7500 s ahead falls at 15:35 there, one
// a minute ago at 13:29.
const CodexWindowTimeCase kCodexWindowTimeCases[] = {
    {"Countdown", claude::TimeDisplayStyle::Countdown, 7500.0, "2h 5m"},
    {"ClockTime", claude::TimeDisplayStyle::ClockTime, 7500.0, "3:35 PM"},
    {"Both", claude::TimeDisplayStyle::Both, 7500.0, "2h 5m · 3:35 PM"},
    {"CountdownPassed", claude::TimeDisplayStyle::Countdown, -60.0, "Reset"},
    {"ClockTimePassed", claude::TimeDisplayStyle::ClockTime, -60.0, "1:29 PM"},
    {"BothPassedIsTheCountdownAlone", claude::TimeDisplayStyle::Both, -60.0, "Reset"},
    {"CountdownWithoutReset", claude::TimeDisplayStyle::Countdown, std::nullopt, "Unknown"},
    {"ClockTimeWithoutReset", claude::TimeDisplayStyle::ClockTime, std::nullopt, "Unknown"},
    {"BothWithoutReset", claude::TimeDisplayStyle::Both, std::nullopt, "Unknown"},
};

class CodexWindowTimeTest : public ::quillmere::testing::TableTest<CodexWindowTimeCase> {
protected:
    // Clock times such as "3:35 PM" depend on the default locale, which is global to the process.
    // It is fixed for the test and set to the C locale afterwards, so that later tests do not
    // inherit it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    ::quillmere::testing::LocalTimeZone m_zone{"Asia/Kolkata"};
};

TABLE_TEST_P(CodexWindowTimeTest, WritesTheResetInTheStyle)
{
    const CodexWindowTimeCase& c = GetParam();
    const CodexRateLimitWindow window = codexVMWindow(40.0, 300, c.resetIn);
    // A static call that is given the current time, so no model or fake clock is needed. For 7500
    // s the countdown is 2 h (7200 s) and 5 min (300 s).
    EXPECT_EQ(CodexUsageViewModel::windowTimeText(c.style, window, base::Instant{kCodexVMStart}),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, CodexWindowTimeTest, kCodexWindowTimeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, TheStoredStyleWritesTheResetTime)
{
    // Has to live until the end of the test: the expected clock time is the one in this zone.
    const ::quillmere::testing::LocalTimeZone zone("Asia/Kolkata");
    makeModel();
    m_model->applyLimits(codexVMLimits(20.0, 30.0, 7500.0, 86400.0), false);
    // The style is set after the limits are applied, and the next text already follows it: it is
    // worked out when asked for.
    m_model->setTimeDisplayStyleRaw(QStringLiteral("both"));
    EXPECT_EQ(m_model->menuBarText(CodexDisplayMode::TimeRemaining),
              QStringLiteral("2h 5m · 3:35 PM"));
    // A text that names no style reads as the countdown.
    m_model->setTimeDisplayStyleRaw(QStringLiteral("sundial"));
    EXPECT_EQ(m_model->menuBarText(CodexDisplayMode::TimeRemaining), QStringLiteral("2h 5m"));
}

} // namespace
} // namespace quillmere::providers::codex
