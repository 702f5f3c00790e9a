/*
 * Checks what geminiDashboard makes of a Gemini view model. Each test scripts the quota reply on
 * the fixture's host, refreshes the model so that it reads that reply, and converts the model at
 * the fixture clock's time, so the answer has to be in place before refresh().
 */
#include "widgets/publisher/GeminiDashboard.h"

#include "providers/gemini/GeminiViewModelFixture.h"

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher {
namespace {

using providers::gemini::kGeminiQuotaPath;

class GeminiDashboardTest : public providers::gemini::GeminiUsageViewModelTest {
protected:
    // Five models, unsorted, all resetting four hours from now in a day-long window.
    void answerFiveModels()
    {
        std::string buckets;
        // The reply carries what remains, the cards what is used: 0.2 remaining becomes 80 % used,
        // 0.985 becomes 1.5 %.
        const std::pair<const char*, double> models[] = {{"gemini-a", 0.9},
                                                         {"gemini-b-preview", 0.2},
                                                         {"gemini-c", 0.5},
                                                         {"gemini-d", 0.985},
                                                         {"gemini-e", 0.5}};
        for (const auto& [id, remaining] : models) {
            // The comma goes in front of each bucket but the first, because JSON allows none after
            // the last.
            buckets += std::string(buckets.empty() ? "" : ",") + R"({"modelId":")" + id +
                       R"(","remainingFraction":)" + std::to_string(remaining) +
                       R"(,"resetTime":"2027-02-01T04:30:00Z"})";
        }
        host.answer(kGeminiQuotaPath,
                    quillmere::testing::replies::json(R"({"buckets":[)" + buckets + "]}"));
    }
};

TEST_F(GeminiDashboardTest, FourMostUsedModelsMakeTheCards)
{
    answerFiveModels();
    refresh();
    const WidgetDashboard board = geminiDashboard(model(), clock.now());
    EXPECT_EQ(board.subscriptionType, QStringLiteral("Gemini"));
    // Asserted, not expected: the indexes below would run past the end of a shorter list. Titles
    // lose the "gemini-" prefix and the "-preview" suffix.
    ASSERT_EQ(board.cards.size(), 4);
    // 80, 50, 50 (c before e, as received), 10; d at 1.5 % is left out.
    EXPECT_EQ(board.cards[0].title, QStringLiteral("b"));
    EXPECT_EQ(board.cards[1].title, QStringLiteral("c"));
    EXPECT_EQ(board.cards[2].title, QStringLiteral("e"));
    EXPECT_EQ(board.cards[3].title, QStringLiteral("a"));
    EXPECT_EQ(board.cards[0].icon, QStringLiteral("cube"));
    EXPECT_EQ(board.cards[0].resetText, QStringLiteral("4h 0m"));
    // 80 % used with five sixths gone: 3 points under pace; only the first card says so.
    EXPECT_EQ(board.cards[0].rateDeltaText, QStringLiteral("▼3%"));
    // At 50 % this card is much further under pace than the first, yet it carries no text.
    EXPECT_EQ(board.cards[1].rateDeltaText, std::nullopt);
    EXPECT_FALSE(board.cards[0].overRate);
    EXPECT_EQ(board.cards[0].dangerLevel, -1);
    EXPECT_FALSE(board.cards[3].isIdle);
    EXPECT_EQ(board.lastUpdated, clock.now());
    ASSERT_TRUE(board.tokens.has_value());
    EXPECT_EQ(board.tokens->todayInput, 200000);
    EXPECT_NEAR(board.tokens->todayCost, 0.25, 1e-12);
}

TEST_F(GeminiDashboardTest, IdleCardsAndHiddenTokens)
{
    host.answer(kGeminiQuotaPath,
                quillmere::testing::replies::json(
                    R"({"buckets":[{"modelId":"gemini-x","remainingFraction":0.99}]})"));
    refresh();
    // Switched off after the refresh: the token figures go although the model has already been
    // filled.
    model().setShowTokenDetails(false);
    const WidgetDashboard board = geminiDashboard(model(), clock.now());
    ASSERT_EQ(board.cards.size(), 1);
    EXPECT_TRUE(board.cards[0].isIdle);
    // The bucket has no resetTime, and 0.99 remaining is 1 % used, which counts as idle.
    EXPECT_EQ(board.cards[0].resetText, QStringLiteral("Unknown"));
    EXPECT_EQ(board.tokens, std::nullopt);
}

} // namespace
} // namespace quillmere::widgets::publisher
