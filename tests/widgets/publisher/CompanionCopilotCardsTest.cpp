/*
 * Checks the cards that copilotExtras() builds from a Copilot usage model fed by a loopback host.
 * read() sets the quota and billing answers and refreshes the model, then extras() turns the
 * model's state into cards at the fixture's fixed time. The quota answer drives the limit card and
 * the request details, the billing answer the list of models. Switches on the model or in the
 * preferences take effect at the next extras() call, without a new read().
 */
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/publisher/DashboardTestSupport.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::widgets::publisher {
namespace {

namespace replies = quillmere::testing::replies;

const std::string kCopilotCardsQuota = "/copilot_internal/user";
const std::string kCopilotCardsBilling = "/users/octocat/settings/billing/premium_request/usage";

// Copilot signed in through the GitHub command line's hosts file, against a loopback API. On
// 16 June 15 of the month's 30 days have passed.
class CompanionCopilotCardsTest : public ::testing::Test {
protected:
    CompanionCopilotCardsTest()
        : m_model(std::make_unique<providers::copilot::CopilotUsageViewModel>(
              testing::copilotLoopbackEnvironment(m_home, m_host, m_clock, m_preferences,
                                                  m_processClock)))
    {
    }

    // Sets both answers before the refresh, which asks the host for them. `billingItems` is
    // spliced between the brackets of a JSON array, so it must be objects separated by commas,
    // without brackets of its own. The used count is never given: it follows as entitlement less
    // remaining, so 300 and 255 mean 45 used.
    void read(int entitlement, int remaining, const std::string& billingItems)
    {
        m_host.answer(kCopilotCardsQuota,
                      replies::json(R"({"copilot_plan":"individual",)"
                                    R"("quota_reset_date_utc":"2027-07-01T00:00:00Z",)"
                                    R"("quota_snapshots":{"premium_interactions":{"entitlement":)" +
                                    std::to_string(entitlement) + R"(,"remaining":)" +
                                    std::to_string(remaining) + "}}}"));
        m_host.answer(kCopilotCardsBilling,
                      replies::json(R"({"usageItems":[)" + billingItems + "]}"));
        QCoro::waitFor(m_model->refresh());
    }

    WidgetCardExtras extras()
    {
        const CompanionCards::CardContext context{m_preferences, m_accountPreferences,
                                                  m_clock.now(), base::Calendar()};
        return CompanionCards::copilotExtras(*m_model, context);
    }

    quillmere::testing::TempHome m_home;
    quillmere::testing::ReplyHost m_host;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    // The quota answer resets on 1 July, so the cycle is the 30 days of June, and midnight on the
    // 16th is exactly half of it. Moving this time changes the elapsed share and the "15d elapsed"
    // row.
    base::ManualClock m_clock{*base::Instant::fromIso8601(QStringLiteral("2027-06-16T00:00:00Z"))};
    base::ManualClock m_processClock;
    // Declared last because its environment is made from the members above, which must be
    // constructed before it and destroyed after it.
    std::unique_ptr<providers::copilot::CopilotUsageViewModel> m_model;
};

// The two quantities add up to 42, not to the 45 requests used according to the quota, so the
// tests would notice if one source were taken for the other.
const std::string kCopilotCardsTwoModels =
    R"({"model":"gpt-5","grossQuantity":30,"netAmount":0.5},)"
    R"({"model":"claude-sonnet-4","grossQuantity":12,"netAmount":0})";

TEST_F(CompanionCopilotCardsTest, TheRequestsCardReadsTheMonthAgainstItsPace)
{
    read(300, 255, kCopilotCardsTwoModels);
    // Stops here if the loopback answers gave no reading, before the card checks fail for a less
    // obvious reason.
    ASSERT_TRUE(m_model->hasUsableReading());
    const WidgetCardExtras built = extras();
    ASSERT_TRUE(built.limits.has_value());
    ASSERT_EQ(built.limits->size(), 1);
    const WidgetLimitCard& card = built.limits->first();
    EXPECT_EQ(card.id, QStringLiteral("premiumRequests"));
    EXPECT_EQ(card.title, QStringLiteral("Monthly Premium Requests"));
    EXPECT_EQ(card.icon, QStringLiteral("sparkles"));
    // 45 of 300 used with half the month gone: well within pace.
    EXPECT_EQ(card.usedPercent, 15.0);
    EXPECT_EQ(card.rateColor, QStringLiteral("green"));
    EXPECT_EQ(card.elapsedPercent, 50.0);
    EXPECT_TRUE(card.forecast.has_value());
    // The reset time is known from the quota answer, but this card does not carry it.
    EXPECT_FALSE(card.resetAt.has_value());
    EXPECT_FALSE(card.dangerLevel.has_value());
    // One reading is no usage-rate strip.
    ASSERT_TRUE(built.cardOrder.has_value());
    EXPECT_FALSE(built.cardOrder->contains(QStringLiteral("usageRate")));
    EXPECT_TRUE(built.cardOrder->contains(QStringLiteral("stats")));

    // The preference is read when the extras are built, so the same model now gives a card without
    // a forecast.
    m_preferences.setBool(QStringLiteral("QM.showForecast"), false);
    EXPECT_FALSE(extras().limits->first().forecast.has_value());
}

TEST_F(CompanionCopilotCardsTest, TheDetailsAndModelCardsListTheirRows)
{
    read(300, 255, kCopilotCardsTwoModels);
    const WidgetCardExtras built = extras();
    ASSERT_TRUE(built.infoCards.has_value());
    ASSERT_EQ(built.infoCards->size(), 2);
    const WidgetInfoCard& details = built.infoCards->at(0);
    EXPECT_EQ(details.id, QStringLiteral("stats"));
    EXPECT_EQ(details.title, QStringLiteral("Request Details"));
    EXPECT_FALSE(details.showsTitle);
    // The rows are compared as a whole list, so their order, their details and the last flag count
    // as well. 45 is 300 less 255, and the cycle row shows 15 of 30 days.
    const QList<WidgetInfoRow> rows{
        {QStringLiteral("Premium used"), QStringLiteral("45"), QStringLiteral("/ 300"), false},
        {QStringLiteral("Remaining"), QStringLiteral("255"), std::nullopt, false},
        {QStringLiteral("Cycle"), QStringLiteral("15d elapsed"), QStringLiteral("/ 30d"), false},
        {QStringLiteral("Plan"), QStringLiteral("Individual"), std::nullopt, false},
    };
    EXPECT_EQ(details.rows, rows);

    const WidgetInfoCard& models = built.infoCards->at(1);
    EXPECT_EQ(models.id, QStringLiteral("modelBreakdown"));
    EXPECT_EQ(models.title, QStringLiteral("Models Used"));
    EXPECT_TRUE(models.showsTitle);
    // "gpt-5" becomes "GPT 5", while "claude-sonnet-4" loses its first part. A cost of 0 gives no
    // detail at all, not "$0.00".
    const QList<WidgetInfoRow> modelRows{
        {QStringLiteral("GPT 5"), QStringLiteral("30 reqs"), QStringLiteral("$0.50"), false},
        {QStringLiteral("Sonnet 4"), QStringLiteral("12 reqs"), std::nullopt, false},
    };
    EXPECT_EQ(models.rows, modelRows);

    // Only the model card goes; the request details stay as the one remaining info card.
    m_model->setShowModelDetails(false);
    EXPECT_EQ(extras().infoCards->size(), 1);
}

// Costs read as printf writes "$%.2f": a cost half way between two cents goes to the even one.
struct CopilotCostCase {
    const char* name;
    // Kept as text because it goes into the JSON as it stands. 0.125, 0.375 and 0.625 are exact in
    // binary, so they are true ties: 12.5 cents become 12, 37.5 become 38 and 62.5 become 62. A
    // value such as 0.115 has no exact form and would not test the tie.
    const char* netAmount;
    const char* shown;
};

const CopilotCostCase kCopilotCostCases[] = {
    {"HalfCentGoesDownToEven", "0.125", "$0.12"},
    {"HalfCentGoesUpToEven", "0.375", "$0.38"},
    {"AnotherHalfCentDown", "0.625", "$0.62"},
    {"WholeCents", "0.5", "$0.50"},
};

class CompanionCopilotCostTest : public CompanionCopilotCardsTest,
                                 public ::quillmere::testing::TableRow<CopilotCostCase> {};

TABLE_TEST_P(CompanionCopilotCostTest, AModelsCostIsInCents)
{
    const CopilotCostCase& c = GetParam();
    // The std::string is needed because two character literals cannot be joined with +. Having no
    // requests remaining plays no part in the model row under test.
    read(300, 0,
         std::string(R"({"model":"gpt-5","grossQuantity":30,"netAmount":)") + c.netAmount + "}");
    const WidgetCardExtras built = extras();
    ASSERT_TRUE(built.infoCards.has_value());
    ASSERT_EQ(built.infoCards->size(), 2);
    ASSERT_EQ(built.infoCards->at(1).rows.size(), 1);
    // `detail` is optional, and an absent one compares unequal to the expected text, so no
    // separate check for its presence is needed.
    EXPECT_EQ(built.infoCards->at(1).rows.first().detail, QString::fromUtf8(c.shown));
}

INSTANTIATE_TABLE(Cases, CompanionCopilotCostTest, kCopilotCostCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CompanionCopilotCardsTest, OnlyTheFiveBusiestModelsAreListed)
{
    // m1 and m7 tie with 5 requests for the fifth place, so the cut falls between equals. Only a
    // sort that keeps the reported order puts M1 in and leaves M7 out; m5 with its single request
    // is dropped in any case.
    read(300, 200,
         R"({"model":"m1","grossQuantity":5,"netAmount":0},)"
         R"({"model":"m2","grossQuantity":40,"netAmount":0},)"
         R"({"model":"m3","grossQuantity":20,"netAmount":0},)"
         R"({"model":"m4","grossQuantity":20,"netAmount":0},)"
         R"({"model":"m5","grossQuantity":1,"netAmount":0},)"
         R"({"model":"m6","grossQuantity":9,"netAmount":0},)"
         R"({"model":"m7","grossQuantity":5,"netAmount":0})");
    const WidgetCardExtras built = extras();
    ASSERT_TRUE(built.infoCards.has_value());
    ASSERT_EQ(built.infoCards->size(), 2);
    QStringList labels;
    for (const WidgetInfoRow& row : built.infoCards->at(1).rows) {
        labels.append(row.label);
    }
    // Most requests first; of the two with 20 and the two with 5 the reported order holds.
    EXPECT_EQ(labels, (QStringList{"M2", "M3", "M4", "M6", "M1"}));
}

} // namespace
} // namespace quillmere::widgets::publisher
