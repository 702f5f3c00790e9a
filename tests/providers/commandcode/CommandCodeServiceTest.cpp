/*
 * Runs CommandCodeService against a local reply host with canned answers, and calls its static
 * text and meter functions directly with hand-built payloads. In the fetch tests the key comes
 * from an environment variable or a file under a temporary home, the service is pointed at the
 * host, and the host's request log shows what was asked. The account request comes first because
 * its org id goes into the queries of the two billing requests. A usage summary is requested as
 * well when the subscription can't be read.
 */
#include "providers/commandcode/CommandCodeService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::providers::commandcode {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using StateKind = core::ProviderConnectionState::Kind;
using Meters = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kWhoami =
    R"({"org":{"id":"org1","login":"acme"},"orgLimits":[{"limit":50,"spent":10}]})";
constexpr const char* kCredits =
    R"({"credits":{"planId":"individual-pro","monthlyCredits":20,"freeCredits":1},)"
    R"("windowLimits":{"fiveHour":{"cap":10,"used":5,"resetAt":1774015200},)"
    R"("weekly":{"cap":40,"used":4}}})";
constexpr const char* kActive =
    R"({"planId":"individual-pro","status":"active","currentPeriodStart":"2026-03-01T00:00:00Z",)"
    R"("currentPeriodEnd":"2026-04-01T00:00:00Z"})";

// Flattens a result into pairs of id and "used text" so that one comparison covers order,
// percentage and wording. A meter without text keeps the joining space, which is why the extra
// credits read "1 ". A result without a snapshot gives an empty list.
Meters metersOf(const core::ProviderFetchOutcome& outcome)
{
    Meters meters;
    if (outcome.snapshot) {
        for (const core::ProviderMeter& meter : outcome.snapshot->meters) {
            meters.emplace_back(meter.id.toStdString(),
                                QString::number(meter.used).toStdString() + " " +
                                    meter.text.value_or(QString()).toStdString());
        }
    }
    return meters;
}

// Holds the surroundings of a fetch: home folder, keyring, key variables and reply host. Replies
// must be set on the host before fetch() is called, and the request log is read afterwards.
class CommandCodeFixture : public ::testing::Test {
protected:
    core::ProviderFetchOutcome fetch()
    {
        // A new service is built for each call, so nothing kept in a service object carries over
        // to the next fetch. It stays alive while waitFor() runs the event loop, because the
        // coroutine is still using it.
        CommandCodeHosts hosts;
        hosts.api = host.base();
        CommandCodeService service(keyring.clock(), hosts);
        return QCoro::waitFor(service.fetch());
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> result;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            // The question mark is added even when the query is empty, so a request without
            // parameters is recorded as "/alpha/usage/summary?".
            result.push_back(request.path + "?" + request.query);
        }
        return result;
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable key{"COMMAND_CODE_API_KEY", QByteArray("cc-key-1")};
    // The second accepted variable name is cleared so that a value set on the machine running the
    // tests can't supply a key.
    ScopedVariable other{"COMMANDCODE_API_KEY", std::nullopt};
    ReplyHost host;
};

struct ReplyCase {
    const char* name;
    CannedReply reply;
    StateKind kind;
    const char* message;
};

const char* const kUnexpected = "Command Code returned an unexpected response. Try again later.";
const char* const kNoPlan =
    "No Command Code credits or usage limits on this account yet. Check your plan at "
    "commandcode.ai.";

// Each row's reply is given to whatever path is asked. Fields of the wrong JSON type count as
// absent: a string for org, an array for credits and an object for orgLimits end in the same
// NoPlan state as an empty object. A redirect to a foreign host is not followed but reported by
// its status, 302.
const ReplyCase kReplyCases[] = {
    {"EmptyObjects", replies::json("{}"), StateKind::NoPlan, kNoPlan},
    {"WrongTypes", replies::json(R"({"org":"x","credits":[1],"orgLimits":{"a":1}})"),
     StateKind::NoPlan, kNoPlan},
    {"Unauthorized", replies::unauthorized(), StateKind::InvalidKey,
     "Command Code no longer accepts this key. Sign in with Command Code again in Settings."},
    {"Forbidden", replies::forbidden(), StateKind::InvalidKey,
     "Command Code no longer accepts this key. Sign in with Command Code again in Settings."},
    {"RateLimited", replies::rateLimited(), StateKind::Transient,
     "Command Code rate limit reached. Usage refreshes on the next cycle."},
    {"ServerError", replies::serverError(), StateKind::Transient,
     "Command Code usage API returned HTTP 500."},
    {"Html", replies::html(), StateKind::Transient, kUnexpected},
    {"ForeignRedirect", replies::foreignRedirect(), StateKind::Transient,
     "Command Code usage API returned HTTP 302."},
    {"NoConnection", replies::noConnection(), StateKind::Transient,
     "Couldn't reach Command Code. Check your connection."},
};

class CommandCodeReplyTest : public CommandCodeFixture,
                             public ::quillmere::testing::TableRow<ReplyCase> {};

TABLE_TEST_P(CommandCodeReplyTest, GivesTheState)
{
    const ReplyCase& c = GetParam();
    host.answerAll(c.reply);
    quillmere::testing::expectState(fetch(), c.kind, c.message);
}

INSTANTIATE_TABLE(Cases, CommandCodeReplyTest, kReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class CommandCodeServiceTest : public CommandCodeFixture {};

// The percentages follow from the canned numbers: 5 of 10 is 50, 4 of 40 is 10, and 10 of 50 is
// 20. The monthly one is computed here with the same number formatting as metersOf(), since 10 of
// 31 has no short decimal form.
TEST_F(CommandCodeServiceTest, ActivePlanSizesTheMonthWithoutTheSummary)
{
    host.answer("/alpha/whoami", replies::json(kWhoami));
    host.answer("/alpha/billing/credits", replies::json(kCredits));
    host.answer("/alpha/billing/subscriptions", replies::json(kActive));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), StateKind::Ok);
    // Month: total = free 1 + max(20, 30) = 31, remaining 21, used 10.
    EXPECT_EQ(metersOf(outcome),
              (Meters{{"fivehour", "50 $5.00 of $10.00"},
                      {"weekly", "10 $4.00 of $40.00"},
                      {"monthly",
                       QString::number(10.0 / 31.0 * 100.0).toStdString() + " $10.00 of $31.00"},
                      {"extra", "1 "},
                      {"orglimit.0", "20 $10.00 of $50.00"}}));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Pro · acme"));
    // The five-hour window is 50% used and the weekly one 10%, so the fuller one goes to the menu
    // bar.
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("fivehour"));
    // The window is the length of the billing period, and March 1 to April 1 is 31 days.
    EXPECT_EQ(outcome.snapshot->meters[2].windowSeconds, 31.0 * 86400.0);
    EXPECT_EQ(outcome.snapshot->meters[1].windowSeconds, std::nullopt); // no reset given
    // The two billing requests run at once and may arrive in either order.
    std::vector<std::string> sent = paths();
    // The first entry is left out of the sort because its place matters: the account reply has to
    // arrive before orgId=org1 can be sent. The exact list also shows that no summary was
    // requested.
    std::sort(sent.begin() + 1, sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"/alpha/whoami?limits=1",
                                              "/alpha/billing/credits?orgId=org1",
                                              "/alpha/billing/subscriptions?orgId=org1"}));
    for (const quillmere::testing::RecordedRequest& request : host.requests()) {
        EXPECT_EQ(request.chosenHeaders(), (std::vector<std::pair<std::string, std::string>>{
                                               {"accept", "application/json"},
                                               {"authorization", "Bearer cc-key-1"},
                                               {"user-agent", "Quillmere"}}));
    }
}

// With no subscription to read, the month is sized from the credits left and the cost so far: 5
// left plus 15 spent is 20, of which 15 is 75%. The cost arrives as the string "15" and still
// counts as a number. The org has no id here and no period start is known, so the summary request
// has an empty query.
TEST_F(CommandCodeServiceTest, FailedSubscriptionAsksTheSummaryWithoutSince)
{
    host.answer("/alpha/whoami", replies::json(R"({"org":{"login":"solo"}})"));
    host.answer("/alpha/billing/credits", replies::json(R"({"credits":{"monthlyCredits":5}})"));
    host.answer("/alpha/billing/subscriptions", replies::serverError());
    host.answer("/alpha/usage/summary", replies::json(R"({"data":{"totalCost":"15"}})"));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(metersOf(outcome), (Meters{{"monthly", "75 $15.00 of $20.00"}}));
    // Neither reply names a plan, so the login stands alone without a separator.
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("solo"));
    EXPECT_EQ(paths().back(), "/alpha/usage/summary?");
}

TEST_F(CommandCodeServiceTest, ForbiddenCreditsAfterAGoodAccountIsInvalidKey)
{
    host.answer("/alpha/whoami", replies::json(kWhoami));
    host.answer("/alpha/billing/credits", replies::forbidden());
    EXPECT_EQ(fetch().state.kind(), StateKind::InvalidKey);
}

// Both variable names are now cleared and no key file has been written, so the fetch has to stop
// before it sends a request.
TEST_F(CommandCodeServiceTest, NoKeyAsksNothing)
{
    ScopedVariable none("COMMAND_CODE_API_KEY", std::nullopt);
    EXPECT_FALSE(CommandCodeService(keyring.clock()).isConfigured());
    EXPECT_EQ(fetch().state.kind(), StateKind::NeedsKey);
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(CommandCodeServiceTest, KeyFileOfTheCliIsUsed)
{
    // The key file is reached once neither variable holds a key. The empty reply is enough,
    // because the test looks at the header sent and not at the outcome.
    ScopedVariable none("COMMAND_CODE_API_KEY", std::nullopt);
    home.write(QStringLiteral(".commandcode/auth.json"), R"({"apiKey":"cc-file"})");
    host.answerAll(replies::json("{}"));
    fetch();
    EXPECT_EQ(host.requests().front().header("authorization"), "Bearer cc-file");
}

// The credits are left empty, so the plan name comes from the subscription's id. The status is
// shown in lower case with its underscore turned into a space.
TEST(CommandCodeTextsTest, PlanTextWithAStatusAndLogin)
{
    CommandCodePayloads::Credits credits;
    CommandCodePayloads::Whoami whoami;
    whoami.orgLogin = QStringLiteral("acme");
    const CommandCodePayloads::Subscription pastDue{
        QStringLiteral("individual-pro"), QStringLiteral("PAST_DUE"), {}, {}};
    EXPECT_EQ(CommandCodeService::planText(credits, pastDue, whoami),
              QStringLiteral("Pro (past due) · acme"));
}

// Zero as the divisor is handled in two ways. A window with 5 used and a cap of 0 shows 0%, while
// an org limit of 0 with 1 spent shows 100% and is marked as reached.
TEST(CommandCodeTextsTest, CapZeroIsEmptyAndLimitZeroIsFull)
{
    CommandCodePayloads::Credits credits;
    credits.windowsEnforced = true;
    credits.fiveHour = CommandCodePayloads::Window{5.0, 0.0, {}};
    CommandCodePayloads::Whoami whoami;
    whoami.orgLimits = {{QStringLiteral("Org-wide"), 1.0, 0.0, true, {}, {}}};
    const QList<core::ProviderMeter> meters =
        CommandCodeService::buildMeters(credits, std::nullopt, std::nullopt, whoami);
    ASSERT_EQ(meters.size(), 2);
    EXPECT_EQ(meters[0].used, 0.0);
    EXPECT_EQ(meters[1].used, 100.0);
    EXPECT_EQ(meters[1].text, QStringLiteral("$1.00 of $0.00 · limit reached"));
    EXPECT_EQ(meters[1].label, QStringLiteral("Spend Limit · Org-wide"));
}

// 1.125 lies exactly between 1.12 and 1.13, and the even last digit wins. Rounding halves up would
// give $1.13 and $10.13 and fail here.
TEST(CommandCodeTextsTest, DollarTextRoundsATieToEvenAsPrintfDoes)
{
    CommandCodePayloads::Credits credits;
    credits.windowsEnforced = true;
    // "$%.2f" of 1.125 is $1.12 and of 10.125 is $10.12 (both are exact in binary).
    credits.weekly = CommandCodePayloads::Window{1.125, 10.125, {}};
    const QList<core::ProviderMeter> meters =
        CommandCodeService::buildMeters(credits, std::nullopt, std::nullopt, {});
    ASSERT_EQ(meters.size(), 1);
    EXPECT_EQ(meters[0].text, QStringLiteral("$1.12 of $10.12"));
}

// The tie at 40 goes to the five-hour window although it is listed second, so list order doesn't
// decide. An org limit at 90 is passed over for the month at 5.
TEST(CommandCodeTextsTest, MenuBarPrefersTheFullerWindowThenFiveHourOnTies)
{
    const auto meter = [](const char* id, double used) {
        core::ProviderMeter made;
        made.id = QLatin1StringView(id);
        made.used = used;
        return made;
    };
    EXPECT_EQ(CommandCodeService::menuBarMeterID({meter("weekly", 40), meter("fivehour", 40)}),
              QStringLiteral("fivehour"));
    EXPECT_EQ(CommandCodeService::menuBarMeterID({meter("fivehour", 10), meter("weekly", 40)}),
              QStringLiteral("weekly"));
    EXPECT_EQ(CommandCodeService::menuBarMeterID({meter("orglimit.0", 90), meter("monthly", 5)}),
              QStringLiteral("monthly"));
}

} // namespace
} // namespace quillmere::providers::commandcode
