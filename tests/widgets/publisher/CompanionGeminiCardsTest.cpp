/*
 * Checks the quota, token and order parts of what geminiExtras() builds from the Gemini fixture. A
 * test sets up the host's answer if it needs another one, calls refresh(), changes switches and
 * then calls extras(), which reads the model and the preferences as they are at that moment.
 */
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "providers/gemini/GeminiViewModelFixture.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher {
namespace {

using providers::gemini::kGeminiQuotaPath;

// The fixture's Gemini: one session of today and one quota row at 75 %, four hours before the
// end of a day-long window.
class CompanionGeminiCardsTest : public providers::gemini::GeminiUsageViewModelTest {
protected:
    WidgetCardExtras extras()
    {
        // Uses UTC, so that the session counted as today's does not depend on the time zone of the
        // machine.
        const CompanionCards::CardContext context{preferences, accountPreferences, clock.now(),
                                                  base::Calendar::utc()};
        return CompanionCards::geminiExtras(model(), context);
    }

    // Built on the base fixture's preferences, so it shares the store that a test changes through
    // `preferences`.
    accounts::AccountPreferences accountPreferences{preferences};
};

TEST_F(CompanionGeminiCardsTest, TheQuotaCardReadsTheMostUsedModel)
{
    refresh();
    const WidgetCardExtras cards = extras();
    ASSERT_TRUE(cards.limits.has_value());
    ASSERT_EQ(cards.limits->size(), 1);
    const WidgetLimitCard& card = cards.limits->first();
    EXPECT_EQ(card.id, QStringLiteral("modelQuota"));
    EXPECT_EQ(card.title, QStringLiteral("Model Quota (2.5-pro)"));
    EXPECT_EQ(card.usedPercent, 75.0);
    EXPECT_EQ(card.resetText, QStringLiteral("4h 0m"));
    // 75 % used with five sixths of the window gone: 8 points under pace.
    EXPECT_EQ(card.rateDeltaText, QStringLiteral("▼8%"));
    EXPECT_EQ(card.rateColor, QStringLiteral("green"));
    EXPECT_EQ(card.burnRateETA, QStringLiteral("Safe at current pace"));
    ASSERT_TRUE(card.elapsedPercent.has_value());
    // 20 of 24 hours are 83.33 %, which has no exact binary form, so this is compared within a
    // tolerance. Less 75 used it leaves 8.33 points, shown as 8.
    EXPECT_NEAR(*card.elapsedPercent, 500.0 / 6.0, 1e-9);
    EXPECT_TRUE(card.forecast.has_value());
    EXPECT_EQ(card.resetAt, std::nullopt);
    EXPECT_FALSE(card.isIdle);
    ASSERT_TRUE(cards.tokens.has_value());
    EXPECT_EQ(cards.tokens->today, (WidgetTokenPeriod{200000, 0, 0, 0.25}));
    EXPECT_EQ(cards.tokens->last7, std::nullopt);
    EXPECT_EQ(cards.tokens->model, QStringLiteral("gemini-2.5-pro"));
}

TEST_F(CompanionGeminiCardsTest, WithoutRowsTheLimitsAreEmptyNotAbsent)
{
    // Must replace the fixture's answer before refresh(), or the model would read the usual quota
    // row.
    host.answer(kGeminiQuotaPath, quillmere::testing::replies::json(R"({"buckets":[]})"));
    refresh();
    const WidgetCardExtras cards = extras();
    ASSERT_TRUE(cards.limits.has_value());
    EXPECT_TRUE(cards.limits->isEmpty());
    ASSERT_TRUE(cards.cardOrder.has_value());
    EXPECT_TRUE(cards.cardOrder->contains(QStringLiteral("modelQuota")));
    // No pace chart is drawn yet, so its card leaves the order.
    EXPECT_FALSE(cards.cardOrder->contains(QStringLiteral("usageRate")));
}

TEST_F(CompanionGeminiCardsTest, TokenDetailsOffLeavesOutTheTableAndForecastsFollowTheSwitch)
{
    refresh();
    // Both switches are set after the refresh, which shows that they act when the cards are built.
    model().setShowTokenDetails(false);
    preferences.setBool(QStringLiteral("QM.showForecast"), false);
    const WidgetCardExtras cards = extras();
    EXPECT_EQ(cards.tokens, std::nullopt);
    ASSERT_TRUE(cards.limits.has_value());
    EXPECT_EQ(cards.limits->first().forecast, std::nullopt);
    // Turning forecasts off removes just the forecast; the elapsed share still comes with the
    // card.
    EXPECT_TRUE(cards.limits->first().elapsedPercent.has_value());
}

} // namespace
} // namespace quillmere::widgets::publisher
