/*
 * Checks how excludingModels takes models out of a Codex usage record. The tests start from the
 * two-model record of codexTwoModelData, call the method and compare the record it returns. Period
 * totals, costs, the primary model and the session lists all have to follow from the models that
 * remain.
 */
#include "providers/codex/CodexSessionData.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using insights::SessionModelUsage;
using insights::SessionUsage;

// gpt-5: 1,000,000 input and 100,000 output at $1.25 and $10 per million is $2.25.
const CodexTokenUsage kGpt5Usage{1'000'000, 0, 100'000, 0, 0, 0, 0, 0.0};
// o3: 100,000 input and 10,000 output at $10 and $40 per million is $1.40.
const CodexTokenUsage kO3Usage{100'000, 0, 10'000, 0, 0, 0, 0, 0.0};

// Gives each model the same small usage on one day, keyed by midnight UTC, 28,800 seconds before
// the session starts. The model names alone decide whether the session outlives an exclusion.
SessionUsage codexSessionWith(const QString& id, const QStringList& models)
{
    SessionUsage session;
    session.id = id;
    session.start = base::Instant{1'800'000'000};
    session.end = base::Instant{1'800'000'600};
    for (const QString& model : models) {
        session.days[base::Instant{1'799'971'200}].insert(model,
                                                          SessionModelUsage{10, 5, 0, 0, 0.5, 0});
    }
    return session;
}

CodexSessionData codexTwoModelData()
{
    CodexSessionData data;
    const CodexSessionData::ByModel both{{"gpt-5", kGpt5Usage}, {"o3", kO3Usage}};
    data.todayByModel = both;
    data.monthByModel = both;
    data.last7ByModel = both;
    data.last30ByModel = {{"o3", kO3Usage}};
    // Three periods take the gpt-5 tokens, then today alone adds o3. monthCost is not set in this
    // record, so the 2.25 expected for it after an exclusion has to be worked out from
    // monthByModel.
    data.todayTokens = data.monthTokens = data.last7Tokens = kGpt5Usage;
    data.todayTokens += kO3Usage;
    data.todayCost = 3.65;
    data.primaryModel = QStringLiteral("o3");
    data.modelBreakdown = {{"gpt-5", 3}, {"o3", 7}};
    data.sessions = {codexSessionWith("a", {"gpt-5", "o3"}), codexSessionWith("b", {"o3"})};
    data.allTimeSessions = {codexSessionWith("c", {"o3"})};
    return data;
}

TEST(CodexSessionDataTest, EmptySetKeepsTheRecord)
{
    EXPECT_EQ(codexTwoModelData().excludingModels({}), codexTwoModelData());
}

TEST(CodexSessionDataTest, ExcludedModelLeavesEveryPeriodAndItsCost)
{
    const CodexSessionData data = codexTwoModelData().excludingModels({QStringLiteral("o3")});
    const CodexSessionData::ByModel gpt5Only{{"gpt-5", kGpt5Usage}};
    EXPECT_EQ(data.todayByModel, gpt5Only);
    EXPECT_EQ(data.monthByModel, gpt5Only);
    EXPECT_EQ(data.last7ByModel, gpt5Only);
    EXPECT_TRUE(data.last30ByModel.isEmpty());
    EXPECT_EQ(data.todayTokens, kGpt5Usage);
    EXPECT_EQ(data.last30Tokens, CodexTokenUsage{});
    EXPECT_DOUBLE_EQ(data.todayCost, 2.25);
    EXPECT_DOUBLE_EQ(data.monthCost, 2.25);
    EXPECT_DOUBLE_EQ(data.last30Cost, 0.0);
    EXPECT_EQ(data.primaryModel, QStringLiteral("gpt-5"));
    EXPECT_EQ(data.modelBreakdown, (QHash<QString, qint64>{{"gpt-5", 3}}));
    // Sessions b and c used o3 alone and disappear. Session a stays, but its days must lose o3
    // too.
    ASSERT_EQ(data.sessions.size(), 1);
    EXPECT_EQ(data.sessions.first().id, QStringLiteral("a"));
    EXPECT_EQ(data.sessions.first().modelTotals().keys(), QStringList{"gpt-5"});
    EXPECT_TRUE(data.allTimeSessions.isEmpty());
}

TEST(CodexSessionDataTest, NamesAreComparedExactly)
{
    // "O3" matches no model, so today's cost stays 2.25 + 1.40 = 3.65 and o3 remains primary.
    const CodexSessionData data = codexTwoModelData().excludingModels({QStringLiteral("O3")});
    EXPECT_EQ(data.todayByModel.size(), 2);
    EXPECT_DOUBLE_EQ(data.todayCost, 3.65);
    EXPECT_EQ(data.primaryModel, QStringLiteral("o3"));
}

TEST(CodexSessionDataTest, NothingLeftHasNoPrimaryModel)
{
    const CodexSessionData data =
        codexTwoModelData().excludingModels({QStringLiteral("o3"), QStringLiteral("gpt-5")});
    EXPECT_EQ(data.primaryModel, std::nullopt);
    EXPECT_TRUE(data.modelBreakdown.isEmpty());
    EXPECT_TRUE(data.sessions.isEmpty());
}

TEST(CodexSessionDataTest, EqualWeightsGoToTheFirstName)
{
    CodexSessionData data = codexTwoModelData();
    // Once o3 is gone, zeta and alpha tie at 4. QHash has no dependable order, so the name has to
    // settle the tie.
    data.modelBreakdown = {{"zeta", 4}, {"alpha", 4}, {"o3", 9}};
    EXPECT_EQ(data.excludingModels({QStringLiteral("o3")}).primaryModel, QStringLiteral("alpha"));
}

} // namespace
} // namespace quillmere::providers::codex
