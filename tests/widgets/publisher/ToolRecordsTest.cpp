/*
 * Checks the records the publisher makes for each tool and account: percent, rank, windows, reset,
 * forecast, connection, names and order. The fixture builds real Claude, Codex and OpenCode view
 * models over a temporary home and a settable clock; a test hands them a reading, then asks for
 * the record or for a single helper's answer. Some tests go one step further, publishing the
 * payload and questioning the tool server in its own process. View models exist only once the
 * model has been built, and account homes must be in place before the accounts are rebuilt.
 */
#include "widgets/publisher/ToolRecords.h"

#include "core/UsageCacheFiles.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/api/APIError.h"
#include "providers/claude/credentials/ClaudeCredentials.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TableTest.h"
#include "support/ToolServerRun.h"
#include "widgets/publisher/DashboardTestSupport.h"
#include "widgets/publisher/OwnToolsFixture.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/PublisherFixture.h"
#include "widgets/publisher/UsageWindows.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;
using providers::codex::CodexRateLimits;
using providers::codex::CodexRateLimitWindow;
using providers::codex::codexVMWindow;

// Either window may be passed as {} to stand for a plan that lacks it, as the weekly-only rows do.
CodexRateLimits codexLimits(CodexRateLimitWindow primary, CodexRateLimitWindow secondary)
{
    CodexRateLimits limits;
    limits.primary = primary;
    limits.secondary = secondary;
    return limits;
}

// "id|label|percent|reset seconds from the start|duration", "-" for what is absent.
QStringList windowLines(const std::optional<QList<WidgetUsageWindow>>& windows)
{
    // A missing list and an empty list both come out as no lines, so tests that care about the
    // difference compare the windows with nullopt instead.
    const QString none = QStringLiteral("-");
    QStringList lines;
    for (const WidgetUsageWindow& window : windows.value_or(QList<WidgetUsageWindow>{})) {
        // Times are printed relative to kStart, not to the clock, so the text of a window stays
        // the same when a test moves the clock on. A five-hour window at 23 % with two hours left
        // reads "session|5h|23|7200|18000".
        lines.append(QStringList{
            window.id, window.label, QString::number(window.usedPercent, 'g', 12),
            window.resetAt ? QString::number(*window.resetAt - kStart, 'g', 12) : none,
            window.durationSeconds ? QString::number(*window.durationSeconds, 'g', 12) : none}
                         .join(u'|'));
    }
    return lines;
}

// Claude, Codex and OpenCode as their own view models over the temporary home, reaching no
// network; their readings are handed in.
class ToolRecordsTest : public OwnToolsFixture {
protected:
    ToolRecordsTest()
    {
        // The factory is only stored here and runs when the model asks for its providers. It
        // captures this fixture, whose view model pointers it fills in.
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            switch (tool) {
            case ToolID::Claude:
                return makeClaude();
            case ToolID::Codex:
                return makeCodex();
            case ToolID::OpenCode: {
                auto vm = std::make_unique<providers::opencode::OpenCodeUsageViewModel>(
                    openCodeOfflineEnvironment(m_clock, m_preferences));
                // Ownership leaves with the returned pointer; the fixture keeps a plain one to
                // hand readings in, valid while the model holds the provider.
                m_openCode = vm.get();
                return vm;
            }
            default:
                return nullptr;
            }
        };
    }

    // Claude limits read from the usage endpoint's JSON.
    void showClaude(const QJsonObject& json)
    {
        // Called for its effect: it makes sure the model, and with it m_claude, exists before the
        // next line uses it.
        model();
        // The limits go through the JSON decoder, so the tests cover the step from the endpoint's
        // fields to the windows as well.
        m_claude->setUsageLimits(
            providers::claude::UsageLimits::decode(QJsonDocument(json).toJson()));
    }

    // The reset is counted from kStart whatever the clock says, and is written as ISO text because
    // that is the form the decoder reads.
    static QJsonObject claudeWindow(double utilization, double resetIn)
    {
        return {{QStringLiteral("utilization"), utilization},
                {QStringLiteral("resets_at"), (kStart + resetIn).toIso8601()}};
    }

    // A further Codex home the discovery counts.
    void addCodexHome(const QString& name)
    {
        // The sessions folder is enough for the home to count; nothing needs to be in it. It has
        // to exist before rebuildAccounts() looks for homes.
        QDir().mkpath(m_home.file(name + QStringLiteral("/sessions")));
    }

    // Takes the clock's time at each call, so a context made after advancing the clock sees resets
    // that have passed. Keeping one across an advance would hide that.
    PublishContext context() { return PublishContext{model(), m_clock.now()}; }

    // Builds the whole list of records afresh on each call, so it shows the state at that moment.
    // The id is the tool's name, or tool and slug joined by a colon for a further account. No
    // match gives nullopt, which callers must rule out before reading fields.
    std::optional<WidgetToolSnapshot> record(const QString& id)
    {
        for (const WidgetToolSnapshot& snapshot : toolSnapshots(context())) {
            if (snapshot.id() == id) {
                return snapshot;
            }
        }
        return std::nullopt;
    }

    // Null until the factory has been asked for OpenCode, and owned by the model from then on.
    providers::opencode::OpenCodeUsageViewModel* m_openCode = nullptr;
};

// --- Codex's main record -------------------------------------------------------------------

TEST_F(ToolRecordsTest, TheCodexRecordCarriesBothWindowsAndTheSessionsReset)
{
    // The model has to exist before m_codex can be given limits.
    model();
    // Five-hour window 23 % resetting in 2 h, weekly 41 % resetting in 4 days.
    m_codex->applyLimits(
        codexLimits(codexVMWindow(23, 300, 7200), codexVMWindow(41, 10080, 345600)), false);
    // The helper's arguments are percent, length in minutes and seconds to the reset, so 300 and
    // 10080 minutes appear below as 18000 and 604800 seconds.
    const std::optional<WidgetToolSnapshot> codex = record(QStringLiteral("codex"));
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->usagePercent, 23.0); // the session, not the fuller week
    // The rank takes the fuller of the two windows, max(23, 41), while the headline stays with the
    // session.
    EXPECT_EQ(codex->rankPercent, 41.0);
    EXPECT_EQ(codex->resetAt, kStart + 7200);
    EXPECT_EQ(codex->hasQuotaHeadline, true);
    EXPECT_EQ(codex->brandHex, QStringLiteral("10A37F"));
    EXPECT_EQ(windowLines(codex->windows),
              (QStringList{"session|5h|23|7200|18000", "weekly|Week|41|345600|604800"}));
    // The application core's one-window question gets the same list.
    EXPECT_EQ(windowLines(usageWindows(ToolID::Codex, std::nullopt, context())),
              windowLines(codex->windows));
}

TEST_F(ToolRecordsTest, ACodexReadingKeptAfterAFailedAppServerCarriesItsTime)
{
    model();
    // Writing a file creates the sessions folder on the way, which gives the main Codex account a
    // home.
    m_home.write(QStringLiteral(".codex/sessions/.keep"), "");
    // This is what the fake web source will answer; nothing reaches the view model until the fetch
    // below.
    m_webLimits.primary = codexVMWindow(23, 300, 7200);
    providers::codex::CodexWebCredentials credentials;
    credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
    QCoro::waitFor(m_codexKeychain.saveCredentials(credentials));
    QCoro::waitFor(m_codex->fetchWebRateLimits()); // read now
    // A reading that has just been made carries no time of its own; the field is set only for one
    // that is kept past a failure.
    EXPECT_EQ(record(QStringLiteral("codex"))->cachedReadingAt, std::nullopt);
    // Signed out of the web, the app server is the source left, and it fails an hour later.
    QCoro::waitFor(m_codexKeychain.deleteCredentials());
    m_clock.advance(3600);
    QCoro::waitFor(m_codex->runAppServerFallback());
    // The time is that of the successful read, not of the failure at kStart + 3600, so a widget
    // can tell how old the figures are.
    EXPECT_EQ(record(QStringLiteral("codex"))->cachedReadingAt, kStart);
}

// Asks the built `quillmere --mcp` one tool about Codex, as a coding agent would.
QJsonObject askToolServer(const char* tool)
{
    // The request is one line of JSON ended by a newline. The tool's name is joined in without
    // escaping, so it must be a plain identifier. The server is a separate process that cannot see
    // this test's objects, which is why callers publish before asking.
    const quillmere::testing::ToolServerRun run = quillmere::testing::runToolServer(
        QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + tool +
        R"(","arguments":{"provider":"codex"}}})" + "\n");
    // An ASSERT cannot be used in a function that returns a value. If the run fails, the lookups
    // below fall through to an empty object and the caller's own size checks stop the test.
    EXPECT_TRUE(run.finished);
    return QJsonDocument::fromJson(run.standardOutput.trimmed())
        .object()
        .value(QLatin1StringView("result"))
        .toObject()
        .value(QLatin1StringView("structuredContent"))
        .toObject();
}

QJsonArray codexWindowsOf(const QJsonObject& answer)
{
    const QJsonArray accounts = answer.value(QLatin1StringView("accounts")).toArray();
    // With no account in the answer, at(0) gives an undefined value and the result is an empty
    // array, so a bad answer ends in a failed expectation and not in a crash.
    EXPECT_EQ(accounts.size(), 1);
    return accounts.at(0).toObject().value(QLatin1StringView("windows")).toArray();
}

TEST_F(ToolRecordsTest, TheToolServerAnswersCodexWithBothWindows)
{
    // The server process reads the system clock, so the fixture's clock is set to real time here;
    // with kStart the resets would not lie two hours and four days ahead for it. Whole seconds are
    // used, so the fraction of the current second is dropped.
    const base::Instant now = base::Instant::fromSecondsSince1970(
        static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    m_clock.setNow(now);
    // Five-hour window 37 % resetting in 2 h (3 h of 5 gone), weekly 11 % in 4 days.
    m_webLimits.primary = {37, 300, now + 7200};
    // The resets are built from now and not through codexVMWindow, since they have to match the
    // real time set above.
    m_webLimits.secondary = {11, 10080, now + 345600};
    model().setEnabledToolIDs({ToolID::Codex});
    providers::codex::CodexWebCredentials credentials;
    credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
    credentials.refreshToken = QStringLiteral("refresh");
    // The web fetch below needs stored credentials, so they are saved first and the save is waited
    // for.
    QCoro::waitFor(m_codexKeychain.saveCredentials(credentials));
    QCoro::waitFor(m_codex->fetchWebRateLimits());
    // Without a reading there would be nothing to publish, and the failures further down would
    // point at the server instead of the fetch.
    ASSERT_TRUE(m_codex->hasUsableReading());
    // The publisher has to be started on the model before it can publish, and the payload has to
    // be out before the first question to the server.
    publisher().start(model());
    publisher().publish(true);
    // The tool server counts from its own clock, which has moved on by the time it answers (by
    // seconds on a slow machine): a countdown lies between the full one less that wait, and it.
    const auto expectCountdown = [&now](const QJsonObject& window, double full) {
        // Measured after the server has answered, so it covers at least the time the server's
        // clock had run when it counted.
        const double waited =
            static_cast<double>(QDateTime::currentSecsSinceEpoch()) - now.secondsSince1970;
        const double left = window.value(QLatin1StringView("resetsInSeconds")).toDouble();
        EXPECT_LE(left, full);
        // The extra second makes up for the dropped fractions. If the server answers 3.9 s after
        // now, it reports 7196.1, while the wait measured in whole seconds may be 3: 7200 - 3 - 1
        // = 7196 still lies below. A missing field reads as 0 and falls under this bound.
        EXPECT_GE(left, full - waited - 1.0);
    };

    const QJsonArray limits = codexWindowsOf(askToolServer("get_limits"));
    ASSERT_EQ(limits.size(), 2);
    const QJsonObject session = limits.at(0).toObject();
    EXPECT_EQ(session.value(QLatin1StringView("id")).toString(), QStringLiteral("session"));
    EXPECT_EQ(session.value(QLatin1StringView("usedPercent")).toDouble(), 37.0);
    // The length is asked for as an integer; 300 minutes make 18000 seconds.
    EXPECT_EQ(session.value(QLatin1StringView("windowSeconds")).toInteger(), 18000);
    expectCountdown(session, 7200);
    const QJsonObject week = limits.at(1).toObject();
    EXPECT_EQ(week.value(QLatin1StringView("id")).toString(), QStringLiteral("weekly"));
    EXPECT_EQ(week.value(QLatin1StringView("usedPercent")).toDouble(), 11.0);
    EXPECT_EQ(week.value(QLatin1StringView("windowSeconds")).toInteger(), 604800);
    expectCountdown(week, 345600);

    // The session resets first.
    const QJsonObject next =
        askToolServer("time_to_reset").value(QLatin1StringView("nextReset")).toObject();
    // This answer names the window by its label, "5h", where the limits above carry the id
    // "session".
    EXPECT_EQ(next.value(QLatin1StringView("window")).toString(), QStringLiteral("5h"));
    expectCountdown(next, 7200);

    // 37 % used with 60 % of the session gone (3 h of 5) is 23 points under an even pace; the
    // week, 11 % with 3 of 7 days gone (42.9 %), is under it too. Each moves on by the seconds
    // the server's clock has run, as its countdown says.
    const QJsonArray paced = codexWindowsOf(askToolServer("get_pace"));
    ASSERT_EQ(paced.size(), 2);
    const QJsonObject sessionWindow = paced.at(0).toObject();
    expectCountdown(sessionWindow, 7200);
    // One percent of the session is 18000 / 100 = 180 seconds. A server that counts 9 s late
    // reports 7191, so the even pace has moved on by 9 / 180 = 0.05 points and the expected
    // figures are shifted by as much.
    const double sessionLate =
        (7200 - sessionWindow.value(QLatin1StringView("resetsInSeconds")).toDouble()) / 180.0;
    const QJsonObject sessionPace = sessionWindow.value(QLatin1StringView("pace")).toObject();
    EXPECT_EQ(sessionPace.value(QLatin1StringView("status")).toString(), QStringLiteral("under"));
    EXPECT_NEAR(sessionPace.value(QLatin1StringView("expectedPercent")).toDouble(),
                60.0 + sessionLate, 0.1);
    // The delta is used minus expected, 37 - 60 = -23, and it sinks further as time passes because
    // the used percent stands still.
    EXPECT_NEAR(sessionPace.value(QLatin1StringView("deltaPercent")).toDouble(),
                -23.0 - sessionLate, 0.1);
    const QJsonObject weekPace = paced.at(1).toObject().value(QLatin1StringView("pace")).toObject();
    EXPECT_EQ(weekPace.value(QLatin1StringView("status")).toString(), QStringLiteral("under"));
    // No lateness is added here: one percent of a week is 6048 seconds, so a few seconds of
    // waiting disappear in the tolerance.
    EXPECT_NEAR(weekPace.value(QLatin1StringView("expectedPercent")).toDouble(), 42.9, 0.1);
}

struct CodexResetCase {
    const char* name;
    CodexRateLimits limits;
    // Seconds from kStart to the reset that should be reported; no value when there should be
    // none.
    std::optional<double> resetIn;
};

// The last two rows show that the headline window alone decides. With the session's reset one
// second in the past, or unknown, the answer is none, although the week still has a reset four
// days ahead that could have been taken.
const CodexResetCase kCodexResetCases[] = {
    {"TheSessionsReset",
     codexLimits(codexVMWindow(37, 300, 7200), codexVMWindow(11, 10080, 345600)), 7200},
    {"TheWeekOnAWeeklyOnlyPlan", codexLimits({}, codexVMWindow(11, 10080, 345600)), 345600},
    {"APassedResetIsNone",
     codexLimits(codexVMWindow(37, 300, -1), codexVMWindow(11, 10080, 345600)), std::nullopt},
    {"NoResetIsNone",
     codexLimits(codexVMWindow(37, 300, std::nullopt), codexVMWindow(11, 10080, 345600)),
     std::nullopt},
};

// Joins the fixture with the table row, so one test body can use both m_codex and GetParam().
class CodexHeadlineResetTest : public ToolRecordsTest,
                               public ::quillmere::testing::TableRow<CodexResetCase> {};

TABLE_TEST_P(CodexHeadlineResetTest, TakesTheHeadlineWindowsUpcomingReset)
{
    model();
    m_codex->applyLimits(GetParam().limits, false);
    const std::optional<base::Instant> expected =
        GetParam().resetIn ? std::optional<base::Instant>(kStart + *GetParam().resetIn)
                           : std::nullopt;
    // Asks the helper directly, so a failure here lies in choosing the reset and not in how the
    // record is put together.
    EXPECT_EQ(headlineResetAt(*m_codex, context()), expected);
}

INSTANTIATE_TABLE(Cases, CodexHeadlineResetTest, kCodexResetCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ToolRecordsTest, TheClaudeRecordResetsWithItsHeadlineWindow)
{
    // 9000 s is two and a half hours and 302400 s three and a half days, so the two resets cannot
    // be mistaken for each other.
    showClaude({{QStringLiteral("five_hour"), claudeWindow(42, 9000)},
                {QStringLiteral("seven_day"), claudeWindow(30, 302400)}});
    EXPECT_EQ(headlineResetAt(*m_claude, context()), kStart + 9000);
    const std::optional<WidgetToolSnapshot> claude = record(QStringLiteral("claude"));
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->resetAt, kStart + 9000);
    EXPECT_EQ(windowLines(claude->windows),
              (QStringList{"session|5h|42|9000|18000", "weekly|Week|30|302400|604800"}));
    // Without a session window the session mirrors the week: the week's reset leads.
    showClaude({{QStringLiteral("seven_day"), claudeWindow(30, 302400)}});
    EXPECT_EQ(headlineResetAt(*m_claude, context()), kStart + 302400);
    // Taking the limits away must also take the reset away; one left over from the earlier reading
    // would fail here.
    m_claude->setUsageLimits(std::nullopt);
    EXPECT_EQ(headlineResetAt(*m_claude, context()), std::nullopt);
}

// --- Claude's main record after a failed fetch ------------------------------------------------

// Signed in, with what its usage fetches answer.
class ClaudeFailureTest : public ToolRecordsTest {
protected:
    // The token runs out two hours after the fixture's clock, so a test that sets the clock to
    // another time has to do so before signing in. Advancing by 900 s later on stays well inside
    // those two hours.
    void signIn()
    {
        providers::claude::ClaudeCredentials credentials;
        credentials.accessToken = QStringLiteral("access");
        credentials.refreshToken = QStringLiteral("refresh");
        credentials.subscriptionType = QStringLiteral("max");
        credentials.expiresAt = static_cast<qint64>(m_clock.now().secondsSince1970) + 7200;
        m_claudeKeychain.setCachedCredentials(credentials);
    }

    // Needs the model to exist already, as it uses m_claude. The answer is put in place before the
    // refresh asks for it, and waiting for the refresh means that the caller sees the finished
    // state, whether the answer was limits or an error.
    void fetchClaude(providers::claude::APIResult<providers::claude::UsageLimits> answer)
    {
        m_claudeClient.usage = std::move(answer);
        QCoro::waitFor(m_claude->requestRefresh());
    }

    static providers::claude::UsageLimits limits()
    {
        // The text is fixed and decodes, so the optional can be read at once. It has a session and
        // no week, which leaves a single window in the record.
        return *providers::claude::UsageLimits::decode(
            QJsonDocument(QJsonObject{{QStringLiteral("five_hour"), claudeWindow(42, 9000)}})
                .toJson());
    }
};

using providers::claude::APIError;

struct ClaudeFailureCase {
    const char* name;
    APIError error;
};

// An unreadable answer, a missing network, a server error and a rate limit reach the view model as
// different kinds of error, and the record must treat them alike.
const ClaudeFailureCase kClaudeFailureCases[] = {
    {"AnAnswerThatCannotBeRead",
     APIError::of(APIError::Kind::decodingError, QStringLiteral("not JSON"))},
    {"NoNetwork", APIError::offline(APIError::Kind::transport, QStringLiteral("host not found"))},
    {"AServerError", APIError::http(500)},
    {"ARateLimit", APIError::of(APIError::Kind::rateLimited)},
};

class ClaudeFirstFailureTest : public ClaudeFailureTest,
                               public ::quillmere::testing::TableRow<ClaudeFailureCase> {};

// With nothing read, a failed fetch leaves the record unconnected, as every tool's is without a
// reading: no widget and no agent is told of an empty reading as a live one. A reading kept after
// a later failure stays connected, dated by when it was read.
TABLE_TEST_P(ClaudeFirstFailureTest, LeavesTheRecordUnconnectedUntilAReadingComes)
{
    signIn();
    model();
    // Signing in is enough to be connected as long as no fetch has been tried. It is the failed
    // first fetch that takes this away, so this check shows that the record really changes below.
    EXPECT_TRUE(record(QStringLiteral("claude"))->isConnected);
    fetchClaude(GetParam().error);
    ASSERT_TRUE(m_claude->hasUsableReading()); // the tray's answer stays as it was
    EXPECT_FALSE(record(QStringLiteral("claude"))->isConnected);

    // A good answer brings the record back without signing in again or rebuilding the model.
    fetchClaude(limits());
    EXPECT_TRUE(record(QStringLiteral("claude"))->isConnected);
    // Fifteen minutes pass before the second failure, well before the session resets at 9000 s, so
    // the kept window is still a current one.
    m_clock.advance(900);
    fetchClaude(GetParam().error);
    const std::optional<WidgetToolSnapshot> kept = record(QStringLiteral("claude"));
    EXPECT_TRUE(kept->isConnected);
    // The window is the one read before the failure. Its reset still prints as 9000 because it is
    // a fixed moment and not a countdown.
    EXPECT_EQ(windowLines(kept->windows), (QStringList{"session|5h|42|9000|18000"}));
}

INSTANTIATE_TABLE(Cases, ClaudeFirstFailureTest, kClaudeFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// `quillmere --mcp` answers as for any tool that has read nothing: not with an empty reading
// that is not stale.
TEST_F(ClaudeFailureTest, TheToolServerTracksNoClaudeAfterAnUnreadableFirstAnswer)
{
    // Real time again, as the server runs in its own process. It comes before signIn(), which
    // dates the token from this clock.
    m_clock.setNow(base::Instant::fromSecondsSince1970(
        static_cast<double>(QDateTime::currentSecsSinceEpoch())));
    signIn();
    // Claude is enabled, so the refusal below comes from its unconnected record and not from a
    // tool that was switched off.
    model().setEnabledToolIDs({ToolID::Claude});
    fetchClaude(APIError::of(APIError::Kind::decodingError, QStringLiteral("not JSON")));
    publisher().start(model());
    publisher().publish(true);
    // The pieces are joined into one line by the compiler. The newline is an ordinary literal, as
    // a raw one would send a backslash and an n.
    const quillmere::testing::ToolServerRun run = quillmere::testing::runToolServer(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_limits",)"
        R"("arguments":{"provider":"claude"}}})"
        "\n");
    ASSERT_TRUE(run.finished);
    const QJsonObject result = QJsonDocument::fromJson(run.standardOutput.trimmed())
                                   .object()
                                   .value(QLatin1StringView("result"))
                                   .toObject();
    // The refusal arrives as a normal result marked as an error, so it is looked up under "result"
    // and its message is in the first content entry.
    EXPECT_TRUE(result.value(QLatin1StringView("isError")).toBool());
    EXPECT_EQ(result.value(QLatin1StringView("content"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QLatin1StringView("text"))
                  .toString(),
              QStringLiteral("Quillmere is not tracking any connected provider right now."));
}

struct ForecastCase {
    const char* name;
    CodexRateLimits limits;
    bool showRemaining;
    // The arrow and the projected percent at the end of the window, or no value when nothing can
    // be projected.
    std::optional<QString> label;
};

// Takes the limits by value and returns the changed copy, so a row can wrap codexLimits() in
// place.
CodexRateLimits withSpendLimit(CodexRateLimits limits, const char* limitText)
{
    providers::codex::CodexSpendLimit spend;
    spend.limitText = QString::fromUtf8(limitText);
    // Differs from the week's 20 % on purpose, as does the reset in ten days: a forecast made from
    // the spend limit would not come out at the expected 70 %.
    spend.rawUsedPercent = 26;
    spend.resetsAt = kStart + 864000;
    limits.spendLimit = spend;
    return limits;
}

// A session 37 % used with 60 % of its five hours gone ends near 37 / 0.6 = 61.7 %; a week
// 20 % used with 2 of 7 days gone ends at 20 / (2 / 7) = 70 %.
const ForecastCase kForecastCases[] = {
    {"SessionWindow", codexLimits(codexVMWindow(37, 300, 7200), codexVMWindow(11, 10080, 345600)),
     false, QStringLiteral("\u219262%")},
    {"WeeklyOnlyPlan", codexLimits({}, codexVMWindow(20, 10080, 432000)), false,
     QStringLiteral("\u219270%")},
    {"WeeklyOnlyPlanRemaining", codexLimits({}, codexVMWindow(20, 10080, 432000)), true,
     QStringLiteral("\u219230%")},
    {"AZeroSpendLimitLeavesTheWindow",
     withSpendLimit(codexLimits({}, codexVMWindow(20, 10080, 432000)), "0"), false,
     QStringLiteral("\u219270%")},
    {"NothingUsedYet", codexLimits(codexVMWindow(0, 300, 17999), {}), false, std::nullopt},
};

class CodexForecastLabelTest : public ToolRecordsTest,
                               public ::quillmere::testing::TableRow<ForecastCase> {};

TABLE_TEST_P(CodexForecastLabelTest, ProjectsTheHeadlineWindow)
{
    model();
    // Turns the label into what will be left: a week heading for 70 % used is shown as 100 - 70 =
    // 30.
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), GetParam().showRemaining);
    m_codex->applyLimits(GetParam().limits, false);
    // The figure is rounded to whole percent, so 61.7 shows as 62. With 0 % used one second into
    // the session there is no rate to carry forward and the label is absent, not an arrow to zero.
    EXPECT_EQ(forecastLabel(*m_codex, context()), GetParam().label);
}

INSTANTIATE_TABLE(Cases, CodexForecastLabelTest, kForecastCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- OpenCode's quota headline and Go windows --------------------------------------------------

TEST_F(ToolRecordsTest, OpenCodeHeadsWithAQuotaOnlyOnAGoPlanWithWindows)
{
    // Creates m_openCode, which the rest of the test works on.
    model();
    providers::opencode::OpenCodeUsageSummary summary;
    summary.totalMessages = 1;
    summary.lastActivityAt = kStart;
    summary.goWindows = {{providers::opencode::OpenCodeGoWindow::Kind::Weekly, 15, kStart + 3600},
                         {providers::opencode::OpenCodeGoWindow::Kind::FiveHour, 3, kStart + 600}};
    // The summary reaches the view model by way of its cache file, so it must be written before
    // loadCaches() reads it.
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    m_openCode->loadCaches();

    // The windows are loaded under both plans; only the plan differs between the two halves. Off
    // the Go plan they are held back and the record has no list at all, not an empty one.
    m_openCode->setPlan(providers::opencode::OpenCodePlan::PayAsYouGo);
    EXPECT_FALSE(hasQuotaHeadline(ToolID::OpenCode, context()));
    EXPECT_EQ(record(QStringLiteral("opencode"))->windows, std::nullopt);

    // Switching the plan takes effect on the summary already loaded, with no second read of the
    // cache.
    m_openCode->setPlan(providers::opencode::OpenCodePlan::Go);
    EXPECT_TRUE(hasQuotaHeadline(ToolID::OpenCode, context()));
    // The weekly window, 15 of 30 dollars, is the fullest and leads; 3 of 12 is a quarter.
    const std::optional<WidgetToolSnapshot> openCode = record(QStringLiteral("opencode"));
    ASSERT_TRUE(openCode);
    EXPECT_EQ(windowLines(openCode->windows),
              (QStringList{"weekly|Week|50|3600|604800", "fiveHour|5h|25|600|18000"}));
}

// --- Record order and names -----------------------------------------------------------------

TEST_F(ToolRecordsTest, MainRecordsInToolOrderThenClaudeThenCodexAccounts)
{
    // A further Claude home is recognised here by its settings file, where a Codex home needs a
    // sessions folder.
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    addCodexHome(QStringLiteral(".codex-work"));
    storeTools(QStringLiteral("QM.enabledTools"),
               {QStringLiteral("claude"), QStringLiteral("codex")});
    // Homes and enabled tools are set up first, because this is the step that turns them into
    // account view models.
    model().rebuildAccounts();
    QStringList ids;
    for (const WidgetToolSnapshot& snapshot : toolSnapshots(context())) {
        ids.append(snapshot.id());
    }
    // There is one main record per provider, also for tools that are not enabled, and further
    // accounts follow after all of them. With 20 providers the main records would fill positions 0
    // to 19, the Claude account 20 and the Codex account 21.
    const qsizetype tools = model().allProviders().size();
    ASSERT_EQ(ids.size(), tools + 2);
    EXPECT_EQ(ids.first(), QStringLiteral("claude"));
    EXPECT_EQ(ids.at(1), QStringLiteral("codex"));
    EXPECT_EQ(ids.at(tools), QStringLiteral("claude:claude-work"));
    EXPECT_EQ(ids.at(tools + 1), QStringLiteral("codex:codex-work"));
}

TEST_F(ToolRecordsTest, WithoutAPrimaryCodexHomeOnlyTheExtraAccountHasARecord)
{
    // Untracks the main account before the rebuild, so that the accounts are built without it.
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Codex);
    addCodexHome(QStringLiteral(".codex-work"));
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("codex")});
    model().rebuildAccounts();
    // The main record is missing altogether; it is not kept as an unconnected one, and the further
    // account does not move into its place.
    EXPECT_EQ(record(QStringLiteral("codex")), std::nullopt);
    EXPECT_TRUE(record(QStringLiteral("codex:codex-work")));
}

TEST_F(ToolRecordsTest, AnExtraCodexAccountGetsItsWindowsAndReset)
{
    addCodexHome(QStringLiteral(".codex-work"));
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("codex")});
    model().rebuildAccounts();
    // Guards the first() below, which needs a list that is not empty.
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    providers::secondary::SecondaryCodexAccountVM* extra = model().secondaryCodexVMs().first();
    // The limits are set directly on the account, so no sign-in or fetch is needed.
    extra->setRateLimits(
        codexLimits(codexVMWindow(37, 300, 7200), codexVMWindow(11, 10080, 345600)));

    const std::optional<WidgetToolSnapshot> account = record(QStringLiteral("codex:codex-work"));
    ASSERT_TRUE(account);
    // The main account holds CX1, so the second one is numbered 2.
    EXPECT_EQ(account->displayName, QStringLiteral("Codex \u00B7 CX2"));
    EXPECT_EQ(account->compactLabel, QStringLiteral("CX2"));
    EXPECT_EQ(account->usagePercent, 37.0);
    // The fuller window is the session this time, so rank and headline agree.
    EXPECT_EQ(account->rankPercent, 37.0);
    EXPECT_EQ(account->resetAt, kStart + 7200);
    EXPECT_EQ(account->forecastLabel, QStringLiteral("\u219262%"));
    // Left unset for a further account, which is not the same as false: the reload signature
    // writes an unset flag as 1.
    EXPECT_EQ(account->hasQuotaHeadline, std::nullopt);
    EXPECT_EQ(account->meters, std::nullopt);
    EXPECT_EQ(account->brandHex, QStringLiteral("10A37F"));
    const QStringList windows{"session|5h|37|7200|18000", "weekly|Week|11|345600|604800"};
    EXPECT_EQ(windowLines(account->windows), windows);
    // The account is picked by the view model's id and gives the same windows as its record.
    EXPECT_EQ(windowLines(usageWindows(ToolID::Codex, extra->id(), context())), windows);
    // An unknown account gets no list, and not the main account's windows in its stead, which
    // would show one account's usage under another's name.
    EXPECT_EQ(usageWindows(ToolID::Codex, QStringLiteral("nobody"), context()), std::nullopt);

    // Once the session's reset has passed the record names no reset.
    m_clock.advance(7201);
    // One second past the reset at 7200. The weekly reset is still ahead and is not put in its
    // place.
    EXPECT_EQ(record(QStringLiteral("codex:codex-work"))->resetAt, std::nullopt);
}

struct NamingCase {
    const char* name;
    ToolID tool;
    // False means that the main account is untracked before the accounts are built.
    bool primary;
    bool extra;
    // What the user has set for the main account; no value leaves the choice to the rules below.
    std::optional<QString> displayName;
    std::optional<QString> customLabel;
    const char* expectedName;
    const char* expectedLabel;
};

// The long name adds the display name, else the custom label, else the short label when a further
// account exists. The short form takes the custom label, else CL1 or CX1 beside a further account,
// else the tool's name; a display name never gets into it. So "Work" with an extra gives "Claude ·
// Work" and "CL1", and alone it gives "Claude".
const NamingCase kNamingCases[] = {
    {"ClaudePlain", ToolID::Claude, true, false, std::nullopt, std::nullopt, "Claude", "Claude"},
    {"ClaudeNamedAlone", ToolID::Claude, true, false, QStringLiteral("Work"), std::nullopt,
     "Claude \u00B7 Work", "Claude"},
    {"ClaudeNamedWithAnExtra", ToolID::Claude, true, true, QStringLiteral("Work"), std::nullopt,
     "Claude \u00B7 Work", "CL1"},
    {"ClaudeNamedAndLabelled", ToolID::Claude, true, true, QStringLiteral("Work"),
     QStringLiteral("ZED"), "Claude \u00B7 Work", "ZED"},
    {"ClaudeLabelledOnly", ToolID::Claude, true, false, std::nullopt, QStringLiteral("ZED"),
     "Claude \u00B7 ZED", "ZED"},
    {"ClaudeWithAnExtra", ToolID::Claude, true, true, std::nullopt, std::nullopt,
     "Claude \u00B7 CL1", "CL1"},
    {"ClaudeOnlyAnExtra", ToolID::Claude, false, true, std::nullopt, std::nullopt,
     "Claude \u00B7 CL1", "CL1"},
    {"CodexPlain", ToolID::Codex, true, false, std::nullopt, std::nullopt, "Codex", "Codex"},
    {"CodexLabelledOnly", ToolID::Codex, true, false, std::nullopt, QStringLiteral("ZED"),
     "Codex \u00B7 ZED", "ZED"},
    {"CodexNamedWithAnExtra", ToolID::Codex, true, true, QStringLiteral("Home"), std::nullopt,
     "Codex \u00B7 Home", "CX1"},
    {"CodexWithAnExtra", ToolID::Codex, true, true, std::nullopt, std::nullopt, "Codex \u00B7 CX1",
     "CX1"},
    {"CodexOnlyAnExtra", ToolID::Codex, false, true, std::nullopt, std::nullopt, "Codex \u00B7 CX1",
     "CX1"},
};

class MainRecordNamesTest : public PublisherFixture,
                            public ::quillmere::testing::TableRow<NamingCase> {};

TABLE_TEST_P(MainRecordNamesTest, NamesTheMainRecord)
{
    const NamingCase& c = GetParam();
    const bool claude = c.tool == ToolID::Claude;
    const accounts::AccountKind kind =
        claude ? accounts::AccountKind::Claude : accounts::AccountKind::Codex;
    // Has to come before rebuildAccounts(), like the homes below.
    if (!c.primary) {
        m_accountPreferences.setPrimaryUntracked(true, kind);
    }
    if (c.extra && claude) {
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    } else if (c.extra) {
        QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
    }
    storeTools(QStringLiteral("QM.enabledTools"), {core::toRaw(c.tool)});
    model().rebuildAccounts();
    const qsizetype extras =
        claude ? model().secondaryClaudeVMs().size() : model().secondaryCodexVMs().size();
    // Checks the setup itself: if the further home had not been found, the names would be wrong
    // for a reason that has nothing to do with naming.
    ASSERT_EQ(extras, c.extra ? 1 : 0);
    // Names and labels are stored under the account's id, which is known only after discovery, so
    // they are set after the rebuild. They need no second one: the names are worked out from the
    // preferences when asked for.
    for (const accounts::AppAccount& account : model().accountDiscovery().accounts(kind)) {
        if (account.isPrimary) {
            m_accountPreferences.setDisplayName(c.displayName, account.id);
            m_accountPreferences.setCustomLabel(c.customLabel, account.id);
        }
    }
    const RecordNames names = mainRecordNames(c.tool, PublishContext{model(), kStart});
    // The expected text is plain char data whose middle dot takes more than one byte, so it is
    // decoded as UTF-8.
    EXPECT_EQ(names.displayName, QString::fromUtf8(c.expectedName));
    EXPECT_EQ(names.compactLabel, QString::fromUtf8(c.expectedLabel));
    // Repeated in each row: a tool without accounts keeps its plain name for both forms, whatever
    // is set for Claude or Codex.
    EXPECT_EQ(mainRecordNames(ToolID::GrokBot, PublishContext{model(), kStart}),
              (RecordNames{QStringLiteral("Grok Bot"), QStringLiteral("Grok Bot")}));
}

INSTANTIATE_TABLE(Cases, MainRecordNamesTest, kNamingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Added Cursor accounts ----------------------------------------------------------------------

class CursorRecordsTest : public PublisherFixture {
protected:
    // The store is a member and so is ready before this body runs; the Cursor view model is
    // arranged here, ahead of any use of model().
    CursorRecordsTest() { useCursorViewModel(m_store); }

    providers::cursor::CursorAccountStore m_store{m_preferences};
};

TEST_F(CursorRecordsTest, AnAddedCursorAccountComesLastAndNamesTheMainRecord)
{
    // The account is stored before the first call to model(), so the model finds it when it is
    // built.
    addCursorAccount(QStringLiteral("u8"));
    model().setEnabledToolIDs({ToolID::Cursor});
    signInCursorMain(std::nullopt);
    // Without the added account the last record would be some tool's main record, and the checks
    // on it would mean nothing.
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    // Kept in a variable because the reference below points into it.
    const QList<WidgetToolSnapshot> records = toolSnapshots(PublishContext{model(), kStart});
    const WidgetToolSnapshot& added = records.last();
    EXPECT_EQ(added.toolID, QStringLiteral("cursor"));
    // The slug has to be there before the next line reads through it.
    ASSERT_TRUE(added.accountSlug);
    // Only the prefix is checked, so the test does not depend on how the rest of the slug is
    // formed.
    EXPECT_TRUE(added.accountSlug->startsWith(QStringLiteral("cursor-")));
    EXPECT_EQ(added.displayName, QStringLiteral("Cursor \u00B7 CU2"));
    EXPECT_EQ(added.compactLabel, QStringLiteral("CU2"));
    // Nothing has been read for this account, so the percents are plain zeros, while reset,
    // windows and forecast are absent rather than empty.
    EXPECT_EQ(added.usagePercent, 0.0);
    EXPECT_EQ(added.rankPercent, 0.0);
    EXPECT_EQ(added.resetAt, std::nullopt);
    EXPECT_EQ(added.windows, std::nullopt);
    EXPECT_EQ(added.forecastLabel, std::nullopt);
    EXPECT_EQ(added.brandHex, QStringLiteral("00B2FF"));
    // The main Cursor record is told apart from it by the primary account's short label.
    for (const WidgetToolSnapshot& record : records) {
        // The main record's names change although nothing was set for it: the added account alone
        // makes it CU1.
        if (record.id() == QStringLiteral("cursor")) {
            EXPECT_EQ(record.displayName, QStringLiteral("Cursor \u00B7 CU1"));
            EXPECT_EQ(record.compactLabel, QStringLiteral("CU1"));
        }
    }
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
