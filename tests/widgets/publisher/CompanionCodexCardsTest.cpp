/*
 * Checks the card content that codexExtras() builds from a Codex usage model. The tests put rate
 * limits, banked resets or credits into the fixture's model through read() or bankedExtras(), then
 * look at what extras() returns. That result is a snapshot built from the model, the preferences,
 * the clock and the calendar, so a change to one of them shows only in a later extras() call.
 * Expiry dates and credit balances run as tables of cases, the rest as single tests.
 */
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "support/DefaultLocale.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::codex {
namespace {

namespace CodexCards = widgets::publisher::CompanionCards;

// Builds a reset with status "available" that ends `expiresIn` seconds after kCodexVMStart: 5 *
// 86400.0 means five days later. With nullopt expiresAt stays unset, which is how a reset without
// an end is made.
CodexBankedReset codexCardReset(const char* id, const char* type, std::optional<double> expiresIn)
{
    CodexBankedReset reset;
    reset.id = QString::fromUtf8(id);
    reset.resetType = QString::fromUtf8(type);
    reset.status = QStringLiteral("available");
    if (expiresIn) {
        reset.expiresAt = base::Instant{kCodexVMStart + *expiresIn};
    }
    return reset;
}

class CompanionCodexCardsTest : public CodexUsageViewModelTest {
protected:
    void SetUp() override
    {
        signIn();
        makeModel();
    }
    void read(const CodexRateLimits& limits)
    {
        // The reply has to be queued before the fetch, and waitFor() blocks until the coroutine is
        // done, so the model holds the reading when read() returns.
        m_webResults.push_back(codexVMWebOk(limits, m_credentials));
        QCoro::waitFor(m_model->fetchWebRateLimits());
    }
    widgets::WidgetCardExtras extras()
    {
        // Takes the time from m_clock at the moment of the call, so a test can advance the clock
        // and ask again without making a new model.
        const CodexCards::CardContext context{m_preferences, m_accountPreferences, m_clock.now(),
                                              m_calendar};
        return CodexCards::codexExtras(*m_model, QStringLiteral("codex"), context);
    }
    // The extras once the account holds `inventory` and live windows, dated in UTC.
    widgets::WidgetCardExtras bankedExtras(const CodexBankedResetInventory& inventory)
    {
        CodexWebResult<CodexBankedResetData> data;
        data.value = CodexBankedResetData{inventory, std::nullopt};
        m_bankedData = data;
        QCoro::waitFor(m_model->loadBankedResets(true));
        read(codexVMLimits(30.0, 20.0, 3600.0, 86400.0));
        // The expiry falls at 08:00 UTC; a calendar in the machine's own zone could put it on
        // another day. The change stays in m_calendar, so later extras() calls of the same test
        // use UTC too.
        m_calendar = base::Calendar::utc();
        return extras();
    }
    // Joins id and title, as in "weeklyLimit/Monthly Limit", so that one comparison covers both as
    // well as the order. Absent limits and an empty list both give an empty result here; a test
    // that must tell them apart has to look at `limits` itself.
    QStringList cardIDs(const widgets::WidgetCardExtras& built) const
    {
        QStringList ids;
        for (const widgets::WidgetLimitCard& card :
             built.limits.value_or(QList<widgets::WidgetLimitCard>())) {
            ids.append(card.id + QLatin1Char('/') + card.title);
        }
        return ids;
    }

    // Built from m_preferences of the base fixture, which is complete before the members of this
    // class are initialised.
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    base::Calendar m_calendar;
};

TEST_F(CompanionCodexCardsTest, LiveWindowsMakeLimitCards)
{
    read(codexVMLimits(30.0, 20.0, 3600.0, 86400.0));
    const widgets::WidgetCardExtras built = extras();
    EXPECT_EQ(cardIDs(built),
              (QStringList{"fiveHourSession/5-Hour Session", "weeklyLimit/Weekly Limit"}));
    // Refers into `built`, which is why the extras are kept in a named variable and not read from
    // a temporary.
    const widgets::WidgetLimitCard& session = built.limits->first();
    EXPECT_EQ(session.usedPercent, 30.0);
    EXPECT_EQ(session.resetAt, base::Instant{kCodexVMStart + 3600.0});
    EXPECT_EQ(session.icon, QStringLiteral("clock"));
    // The week is 20 % used with one day of seven left: well under its elapsed share.
    EXPECT_EQ(built.limits->at(1).rateColor, QStringLiteral("green"));
    ASSERT_TRUE(built.cardOrder.has_value());
    EXPECT_FALSE(built.cardOrder->contains(QStringLiteral("usageRate")));
    // No banked resets were loaded, yet their id is in the order: the order can name a card that
    // has no content.
    EXPECT_TRUE(built.cardOrder->contains(QStringLiteral("bankedResets")));
}

TEST_F(CompanionCodexCardsTest, ASessionRateSpanningThirtySecondsKeepsTheUsageRateCard)
{
    // 30 % used with 80 % of the session gone: 50 points under pace.
    read(codexVMLimits(30.0, 20.0, 3600.0, 86400.0));
    m_clock.advance(20.0);
    read(codexVMLimits(30.0, 20.0, 3600.0, 86400.0));
    EXPECT_FALSE(extras().cardOrder->contains(QStringLiteral("usageRate")));
    // The readings now lie 0, 20 and 30 seconds after the start. A span of 20 seconds was too
    // short for the strip, 30 is enough, so the boundary itself counts if it is at 30.
    m_clock.advance(10.0);
    read(codexVMLimits(30.0, 20.0, 3600.0, 86400.0));
    const widgets::WidgetCardExtras built = extras();
    EXPECT_TRUE(built.cardOrder->contains(QStringLiteral("usageRate")));
    // The Codex strip carries no label of its own.
    EXPECT_FALSE(built.usageRateLabel.has_value());
}

TEST_F(CompanionCodexCardsTest, AMonthLongSecondaryIsTheMonthlyLimit)
{
    // The negative number puts the end of the session window ten seconds in the past, so only the
    // secondary window is left to make a card.
    CodexRateLimits limits = codexVMLimits(0.0, 20.0, -10.0, 86400.0);
    // 43200 minutes are 30 days. The title follows this length, while the id stays "weeklyLimit"
    // as it is for a seven-day window.
    limits.secondary.windowMinutes = 43200;
    read(limits);
    EXPECT_EQ(cardIDs(extras()), QStringList{"weeklyLimit/Monthly Limit"});
}

// With both windows over, the list is present but empty, which is not the same as `limits` being
// absent.
TEST_F(CompanionCodexCardsTest, NoLiveWindowGivesAnEmptyList)
{
    read(codexVMLimits(30.0, 20.0, -10.0, -10.0));
    const widgets::WidgetCardExtras built = extras();
    ASSERT_TRUE(built.limits.has_value());
    EXPECT_TRUE(built.limits->isEmpty());
}

TEST_F(CompanionCodexCardsTest, BankedResetsListTheAvailableOnes)
{
    // Set before the cards are built, because the expiry text is formatted at that point in the
    // default locale.
    const quillmere::testing::DefaultLocale american("en_US");
    // The used reset sits between the two available ones in the inventory, so the row checks below
    // also prove that it is skipped without disturbing the order of the others.
    CodexBankedReset used = codexCardReset("r3", "codex_rate_limits", std::nullopt);
    used.status = QStringLiteral("used");
    const widgets::WidgetCardExtras built =
        bankedExtras({2,
                      {codexCardReset("r1", "codex_rate_limits", 5 * 86400.0), used,
                       codexCardReset("r2", "weekly", std::nullopt)}});
    ASSERT_TRUE(built.infoCards.has_value());
    const widgets::WidgetInfoCard& card = built.infoCards->first();
    EXPECT_EQ(card.id, QStringLiteral("bankedResets"));
    EXPECT_TRUE(card.showsTitle);
    // One row for the count and one for each of the two available resets; the used one adds none.
    ASSERT_EQ(card.rows.size(), 3);
    EXPECT_EQ(card.rows[0].label, QStringLiteral("Available"));
    EXPECT_EQ(card.rows[0].value, QStringLiteral("2"));
    EXPECT_EQ(card.rows[1].label, QStringLiteral("Full reset"));
    // The abbreviated date of 2027-01-20 08:00 UTC, without a time.
    EXPECT_EQ(card.rows[1].value, QStringLiteral("Expires Jan 20, 2027"));
    EXPECT_EQ(card.rows[2].label, QStringLiteral("Usage reset"));
    // A reset without an end keeps its row, with an empty value in place of an "Expires" text.
    EXPECT_EQ(card.rows[2].value, QString());

    // The switch works on the loaded model without another fetch. No other info card is left here,
    // so the whole list is absent and not merely empty.
    m_model->setShowBankedResets(false);
    EXPECT_FALSE(extras().infoCards.has_value());
}

struct ExpiryCase {
    const char* name;
    const char* locale;
    const char* value;
};

// 2027-01-20 in each locale's abbreviated date style, without a time.
const ExpiryCase kExpiryCases[] = {
    {"UnitedStates", "en_US", "Expires Jan 20, 2027"},
    {"Britain", "en_GB", "Expires 20 Jan 2027"},
    {"Germany", "de_DE", "Expires 20. Jan. 2027"},
    {"France", "fr_FR", "Expires 20 janv. 2027"},
    {"Japan", "ja_JP", "Expires 2027\u5E741\u670820\u65E5"},
};

// Adds the parameter through WithParamInterface, since the fixture already derives from
// ::testing::Test and TestWithParam would bring in a second copy of it.
class CompanionCodexExpiryTest : public CompanionCodexCardsTest,
                                 public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(CompanionCodexExpiryTest, ExpiryIsTheLocalesAbbreviatedDate)
{
    const quillmere::testing::DefaultLocale locale(GetParam().locale);
    const widgets::WidgetCardExtras built =
        bankedExtras({1, {codexCardReset("r1", "codex_rate_limits", 5 * 86400.0)}});
    ASSERT_TRUE(built.infoCards.has_value());
    const widgets::WidgetInfoCard& card = built.infoCards->first();
    ASSERT_EQ(card.rows.size(), 2);
    // Compares UTF-8 bytes, so accents, full stops and the Japanese characters must match exactly.
    EXPECT_EQ(card.rows[1].value.toStdString(), std::string(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Cases, CompanionCodexExpiryTest, ::testing::ValuesIn(kExpiryCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct CreditsCase {
    const char* name;
    // Either of the first two flags is enough for a card: the unlimited case has the first one
    // off. With both off there is none, even though a balance of "0" is given.
    CodexCredits credits;
    const char* value; // nullptr: no credits card
};

// The card shows the balance as the account's summary, never the raw balance text.
const CreditsCase kCreditsCases[] = {
    {"WholeCredits", CodexCredits{true, false, QStringLiteral("1250.4"), false}, "1250 credits"},
    {"Unlimited", CodexCredits{false, true, std::nullopt, false}, "Unlimited"},
    {"BalanceNotANumber", CodexCredits{true, false, QStringLiteral("lots"), false}, "Available"},
    {"NoBalance", CodexCredits{true, false, std::nullopt, false}, "Available"},
    {"NoCredits", CodexCredits{false, false, QStringLiteral("0"), false}, nullptr},
};

class CompanionCodexCreditsTest : public CompanionCodexCardsTest,
                                  public ::testing::WithParamInterface<CreditsCase> {};

TEST_P(CompanionCodexCreditsTest, CreditsRowShowsTheSummary)
{
    CodexRateLimits limits = codexVMLimits(30.0, 20.0, 3600.0, 86400.0);
    limits.credits = GetParam().credits;
    read(limits);
    const widgets::WidgetCardExtras built = extras();
    // A null `value` must be handled before the checks below, which read the first info card; here
    // there is no list to read from.
    if (!GetParam().value) {
        EXPECT_FALSE(built.infoCards.has_value());
        return;
    }
    ASSERT_TRUE(built.infoCards.has_value());
    const widgets::WidgetInfoCard& card = built.infoCards->first();
    EXPECT_EQ(card.id, QStringLiteral("credits"));
    ASSERT_EQ(card.rows.size(), 1);
    EXPECT_EQ(card.rows[0].label, QStringLiteral("Credits"));
    EXPECT_EQ(card.rows[0].value, QString::fromUtf8(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Cases, CompanionCodexCreditsTest, ::testing::ValuesIn(kCreditsCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::codex
