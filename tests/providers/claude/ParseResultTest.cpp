/*
 * Checks how ParseResult combines usage and how it leaves models out, along with the JSON form of
 * ClaudeTokenUsage. The result() helper builds a small ParseResult in which one model's usage
 * appears in the totals, the per-day maps and a single session, so the views agree. Tests pass
 * such values through merging() or excludingModels() and compare the totals, primary model and
 * sessions that come out.
 */
#include "providers/claude/ParseResult.h"

#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "providers/claude/ClaudePricing.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

const QString kOpus = QStringLiteral("claude-opus-4-5");
const QString kSonnet = QStringLiteral("claude-sonnet-4-5");

ClaudeTokenUsage tokens(qint64 input, qint64 output = 0)
{
    ClaudeTokenUsage usage;
    usage.inputTokens = input;
    usage.outputTokens = output;
    return usage;
}

// Every result has one session under the same id "s" on the same day, so merging two of them also
// exercises a clash of session ids.
ParseResult result(const QString& model, qint64 input, qint64 count, double cost)
{
    ParseResult r;
    r.todayTokens = tokens(input);
    r.todayByModel.insert(model, tokens(input));
    r.todayCost = cost;
    r.modelBreakdown.insert(model, count);
    r.dailyByModel[base::Instant{0}].insert(model, tokens(input));
    r.dailyModelCounts[base::Instant{0}].insert(model, count);
    r.sessionCount = 1;
    insights::SessionUsage session;
    session.id = QStringLiteral("s");
    session.days[base::Instant{0}].insert(model, {input, 0, 0, 0, cost, 0});
    r.sessions.append(session);
    r.sessionDays.insert(session.id, session.days);
    return r;
}

TEST(ClaudeTokenUsageTest, RoundTripsThroughJson)
{
    // The seven values all differ, so two fields swapped on the way to or from JSON would break
    // the equality.
    const ClaudeTokenUsage usage{1, 2, 30, 4, 10, 20, 0.25};
    EXPECT_EQ(ClaudeTokenUsage::fromJson(usage.toJson()), usage);
    base::json::JsonTextWriter text;
    usage.writeJson(text);
    // Both forms write the same bytes.
    EXPECT_EQ(base::json::compact(usage.toJson()), text.text());
}

TEST(ParseResultTest, MergingNothingIsEmpty)
{
    EXPECT_EQ(ParseResult::merging({}), ParseResult());
}

TEST(ParseResultTest, MergingAddsTotalsAndKeepsTheFirstSessionDays)
{
    const ParseResult first = result(kOpus, 10, 2, 1.0);
    const ParseResult second = result(kOpus, 5, 1, 0.5);
    const ParseResult merged = ParseResult::merging({first, second});
    EXPECT_EQ(merged.todayTokens.inputTokens, 15);
    EXPECT_DOUBLE_EQ(merged.todayCost, 1.5);
    EXPECT_EQ(merged.todayByModel.value(kOpus).inputTokens, 15);
    EXPECT_EQ(merged.dailyByModel.at(base::Instant{0}).value(kOpus).inputTokens, 15);
    EXPECT_EQ(merged.dailyModelCounts.at(base::Instant{0}).value(kOpus), 3);
    // Both sessions have the id "s", yet the list keeps two and the count is 1 + 1. The map by id
    // has room for one, and the first result's days stay there.
    EXPECT_EQ(merged.sessions.size(), 2);
    EXPECT_EQ(merged.sessionDays.value(QStringLiteral("s")),
              first.sessionDays.value(QStringLiteral("s")));
    EXPECT_EQ(merged.primaryModel, kOpus);
    EXPECT_EQ(merged.sessionCount, 2);
}

TEST(ParseResultTest, ExcludingNothingChangesNothing)
{
    const ParseResult r = result(kOpus, 10, 2, 1.0);
    EXPECT_EQ(r.excludingModels({}), r);
}

TEST(ParseResultTest, ExcludingAModelRecomputesTotalsAndDropsEmptySessions)
{
    ParseResult r = ParseResult::merging({result(kOpus, 10, 5, 1.0), result(kSonnet, 20, 2, 2.0)});
    const ParseResult kept = r.excludingModels({kOpus});
    EXPECT_EQ(kept.todayTokens.inputTokens, 20);
    // The cost is priced again from the models that remain, not reduced by the excluded model's
    // share, so it need not be the 2.0 passed in above.
    EXPECT_DOUBLE_EQ(kept.todayCost, totalCost(kept.todayByModel));
    EXPECT_EQ(kept.primaryModel, kSonnet);
    EXPECT_EQ(kept.sessions.size(), 1);
    // The session count stays at 2 although one session emptied by the exclusion has left the
    // list.
    EXPECT_EQ(kept.sessionCount, r.sessionCount);
    const ParseResult none = r.excludingModels({kOpus, kSonnet});
    EXPECT_FALSE(none.primaryModel);
    EXPECT_TRUE(none.sessions.isEmpty());
    EXPECT_TRUE(none.sessionDays.isEmpty());
    EXPECT_TRUE(none.dailyByModel.empty());
}

TEST(ParseResultTest, ExclusionIsCaseSensitive)
{
    const ParseResult r = result(kOpus, 10, 2, 1.0);
    EXPECT_EQ(r.excludingModels({kOpus.toUpper()}).todayByModel, r.todayByModel);
}

} // namespace
} // namespace quillmere::providers::claude
