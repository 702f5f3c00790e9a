/*
 * Checks what is shown for Cursor accounts: the companion cards from spendingExtras(), the
 * dashboard from cursorDashboard(), and what the publisher sends when there is a main and an added
 * account. Readings do not come from a server; a summary is written to the usage cache and the
 * view model loads it from there. In these summaries half of the cycle is gone, so the expected
 * pace is the used percentage less 50. The last fixture runs the same kind of readings through the
 * whole application model, where account ids become the keys of the payload.
 */
#include "PublisherFixture.h"
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorTestReadings.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/publisher/CursorDashboard.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::widgets::publisher {
namespace {

using providers::cursor::CursorUsageSummary;
using providers::cursor::CursorUsageViewModel;

// The cycle of the summaries, the model's clock and the card context all use this one instant; if
// they differed, the elapsed share would no longer be 50 %. It has to stay above the dashboard
// table, whose summaries are built from it while the globals are initialised.
const base::Instant kCursorCardsNow = base::Instant::fromSecondsSince1970(1773000000);

// A Pro plan read half way through a cycle of `cycleDays` days.
CursorUsageSummary cursorCardsSummary(qint64 spend, qint64 limit, std::optional<bool> percentOnly,
                                      double total, double cycleDays = 30.0)
{
    // `spend` and `limit` are in cents: 500 and 2000 stand for $5 of $20. `total` is a percentage
    // and matters for plans with `percentOnly` set, whose tests pass 0 for both amounts.
    CursorUsageSummary summary = quillmere::testing::cursorHalfCycleSummary(
        kCursorCardsNow, spend, limit, percentOnly, total, cycleDays);
    summary.planType = QStringLiteral("pro");
    return summary;
}

// The main Cursor account with `summary` as its cached reading.
class CompanionCursorCardsTest : public ::testing::Test {
protected:
    // The cache file is written before loadCaches(), which is the only source of the reading. Each
    // call replaces m_model, so a reference returned earlier is no longer valid after the next
    // one. The account argument is nullopt for the main account, whose file is "cursor-usage".
    CursorUsageViewModel& modelWith(const CursorUsageSummary& summary)
    {
        core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
        CursorUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.accountPreferences = &m_accountPreferences;
        environment.accountStore = &m_store;
        environment.configHome = m_home.file(QStringLiteral(".config"));
        environment.home = m_home.path();
        m_model = std::make_unique<CursorUsageViewModel>(std::nullopt, environment);
        m_model->loadCaches();
        return *m_model;
    }
    // Makes a new model on each call, so a test that changes a preference has to pass the summary
    // again.
    WidgetCardExtras extras(const CursorUsageSummary& summary)
    {
        const CursorUsageViewModel& vm = modelWith(summary);
        const CompanionCards::CardContext context{m_preferences, m_accountPreferences,
                                                  kCursorCardsNow, base::Calendar()};
        return CompanionCards::spendingExtras(vm, context);
    }

    quillmere::testing::TempHome m_home;
    quillmere::testing::ScopedKeyring m_keyring;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    providers::cursor::CursorAccountStore m_store{m_preferences};
    base::ManualClock m_clock{kCursorCardsNow};
    // Declared last so that it is destroyed first: its environment holds plain pointers to the
    // clock, the preferences and the store above.
    std::unique_ptr<CursorUsageViewModel> m_model;
};

TEST_F(CompanionCursorCardsTest, ADollarPlanShowsItsSpendingAgainstThePace)
{
    CursorUsageSummary summary = cursorCardsSummary(500, 2000, false, 0);
    // The two shares get rows of their own and do not affect the used percentage, which comes from
    // the money: 500 of 2000 cents is 25 %.
    summary.planUsage.autoPercentUsed = 20;
    summary.planUsage.apiPercentUsed = 0.25;
    const WidgetCardExtras built = extras(summary);
    ASSERT_TRUE(built.limits.has_value());
    ASSERT_EQ(built.limits->size(), 1);
    const WidgetLimitCard& card = built.limits->first();
    EXPECT_EQ(card.id, QStringLiteral("monthlySpending"));
    EXPECT_EQ(card.title, QStringLiteral("Monthly Spending"));
    EXPECT_EQ(card.icon, QStringLiteral("creditcard"));
    // $5 of $20 with half of the cycle gone.
    EXPECT_EQ(card.usedPercent, 25.0);
    // Half of a 30-day cycle is left. The pace below is 25 % used less 50 % elapsed, so 25 points
    // under, shown with a downward arrow and without a sign.
    EXPECT_EQ(card.resetText, QStringLiteral("15d 0h"));
    EXPECT_EQ(card.rateDeltaText, QStringLiteral("▼25%"));
    EXPECT_EQ(card.rateColor, QStringLiteral("green"));
    EXPECT_EQ(card.burnRateETA, QStringLiteral("Safe at current pace"));
    EXPECT_EQ(card.elapsedPercent, 50.0);
    EXPECT_TRUE(card.forecast.has_value());
    EXPECT_FALSE(card.resetAt.has_value());

    ASSERT_TRUE(built.infoCards.has_value());
    ASSERT_EQ(built.infoCards->size(), 1);
    const WidgetInfoCard& details = built.infoCards->first();
    EXPECT_EQ(details.id, QStringLiteral("spending"));
    EXPECT_EQ(details.title, QStringLiteral("Spending Details"));
    EXPECT_EQ(details.icon, QStringLiteral("list.bullet"));
    EXPECT_FALSE(details.showsTitle);
    // Amounts spent and remaining show cents, the included limit whole dollars. The percentages
    // differ in precision too: 20 reads "20.0%" but 0.25 keeps its second decimal.
    const QList<WidgetInfoRow> rows{
        {QStringLiteral("Spent"), QStringLiteral("$5.00"), QStringLiteral("/ $20 included"), false},
        {QStringLiteral("Remaining"), QStringLiteral("$15.00"), std::nullopt, false},
        {QStringLiteral("Auto & Composer"), QStringLiteral("20.0%"), std::nullopt, true},
        {QStringLiteral("API"), QStringLiteral("0.25%"), std::nullopt, false},
        {QStringLiteral("Cycle"), QStringLiteral("15d elapsed"), QStringLiteral("/ 30d"), true},
        {QStringLiteral("Plan"), QStringLiteral("Pro"), std::nullopt, false},
    };
    EXPECT_EQ(details.rows, rows);
    // One reading is no usage-rate strip, and there is no daily history yet.
    EXPECT_EQ(built.cardOrder,
              (QList<QString>{QStringLiteral("monthlySpending"), QStringLiteral("dailyUsage"),
                              QStringLiteral("spending")}));
    EXPECT_FALSE(built.daily.has_value());

    m_preferences.setBool(QStringLiteral("QM.showForecast"), false);
    EXPECT_FALSE(extras(summary).limits->first().forecast.has_value());
}

// A limit of half a dollar more than a whole one reads as printf writes "$%.0f": the half goes to
// the even dollar.
struct CursorIncludedCase {
    const char* name;
    // In cents, so 1250 is $12.50 and goes down to 12, 1350 is $13.50 and goes up to 14, and 2050
    // is $20.50 and goes down to 20. These halves are exact in binary, which makes them true ties.
    qint64 limitCents;
    const char* detail;
};

const CursorIncludedCase kCursorIncludedCases[] = {
    {"HalfGoesDownToEven", 1250, "/ $12 included"},
    {"HalfGoesUpToEven", 1350, "/ $14 included"},
    {"HalfOfTwentyOne", 2050, "/ $20 included"},
    {"WholeDollars", 2000, "/ $20 included"},
};

class CompanionCursorIncludedTest : public CompanionCursorCardsTest,
                                    public ::quillmere::testing::TableRow<CursorIncludedCase> {};

TABLE_TEST_P(CompanionCursorIncludedTest, TheIncludedLimitIsWholeDollars)
{
    const CursorIncludedCase& c = GetParam();
    // The $5 spent is the same in all the cases; only the limit in the detail of the first row
    // changes.
    const WidgetCardExtras built = extras(cursorCardsSummary(500, c.limitCents, false, 0));
    ASSERT_TRUE(built.infoCards.has_value());
    const WidgetInfoRow& spent = built.infoCards->first().rows.first();
    EXPECT_EQ(spent.label, QStringLiteral("Spent"));
    EXPECT_EQ(spent.detail, QString::fromUtf8(c.detail));
}

INSTANTIATE_TABLE(Cases, CompanionCursorIncludedTest, kCursorIncludedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CompanionCursorCardsTest, AnUnusedPercentPlanHasNoPace)
{
    // A seven-day cycle without amounts and with nothing used. Half of it is gone, but no usage
    // means no pace: the fields are absent where a plain subtraction would give 50 points under.
    const WidgetCardExtras built = extras(cursorCardsSummary(0, 0, true, 0, 7));
    const WidgetLimitCard& card = built.limits->first();
    EXPECT_EQ(card.title, QStringLiteral("Weekly Usage"));
    EXPECT_EQ(card.icon, QStringLiteral("gauge.with.dots.needle.33percent"));
    EXPECT_EQ(card.usedPercent, 0.0);
    EXPECT_FALSE(card.rateDeltaText.has_value());
    EXPECT_FALSE(card.rateColor.has_value());
    EXPECT_FALSE(card.elapsedPercent.has_value());
    EXPECT_FALSE(card.forecast.has_value());
    // 3.5 days have passed and the row says "3d": part of a day is dropped, not rounded up. A
    // percent plan has no "Remaining" row, since there is no amount to subtract from.
    const QList<WidgetInfoRow> rows{
        {QStringLiteral("Used"), QStringLiteral("0.0%"), QStringLiteral("of included usage"),
         false},
        {QStringLiteral("Cycle"), QStringLiteral("3d elapsed"), QStringLiteral("/ 7d"), true},
        {QStringLiteral("Plan"), QStringLiteral("Pro"), std::nullopt, false},
    };
    EXPECT_EQ(built.infoCards->first().rows, rows);
}

TEST_F(CompanionCursorCardsTest, AUsedPercentPlanHasAPaceAndItsShare)
{
    // 70 % used at half of the cycle is 20 points over the pace, which turns the arrow up and the
    // colour to orange. With 30 days the title is no longer the weekly one.
    const WidgetCardExtras built = extras(cursorCardsSummary(0, 0, true, 70, 30));
    const WidgetLimitCard& card = built.limits->first();
    EXPECT_EQ(card.title, QStringLiteral("Included Usage"));
    EXPECT_EQ(card.usedPercent, 70.0);
    EXPECT_EQ(card.rateDeltaText, QStringLiteral("▲20%"));
    EXPECT_EQ(card.rateColor, QStringLiteral("orange"));
    EXPECT_EQ(card.elapsedPercent, 50.0);
    EXPECT_EQ(built.infoCards->first().rows.first().value, QStringLiteral("70.0%"));
}

// One row of the dashboard table: the summary to load and what the single card must show.
// `rateDelta` is nullopt when nothing has been used, and `overRate` is true just for the case
// above its pace.
struct CursorDashboardCase {
    const char* name;
    CursorUsageSummary summary;
    const char* title;
    const char* icon;
    double usedPercent;
    std::optional<QString> rateDelta;
    bool overRate;
};

// 500 of 2000 cents is 25 % and 25 points under the pace; 1500 is 75 % and 25 points over. At 40 %
// the percent plans are 10 points under, whatever the length of the cycle. Nine days must not
// count as a week, so that case expects the general title.
const CursorDashboardCase kCursorDashboardCases[] = {
    {"DollarBudget", cursorCardsSummary(500, 2000, false, 0), "Monthly Budget", "creditcard", 25.0,
     QStringLiteral("▼25%"), false},
    {"OverTheBudgetsPace", cursorCardsSummary(1500, 2000, false, 0), "Monthly Budget", "creditcard",
     75.0, QStringLiteral("▲25%"), true},
    {"PercentOnlyWeek", cursorCardsSummary(0, 0, true, 40, 7), "Weekly Usage",
     "gauge.with.dots.needle.33percent", 40.0, QStringLiteral("▼10%"), false},
    {"PercentOnlyMonth", cursorCardsSummary(0, 0, true, 40, 30), "Included Usage",
     "gauge.with.dots.needle.33percent", 40.0, QStringLiteral("▼10%"), false},
    {"NineDaysIsNoWeek", cursorCardsSummary(0, 0, true, 0, 9), "Included Usage",
     "gauge.with.dots.needle.33percent", 0.0, std::nullopt, false},
};

class CursorDashboardTest : public CompanionCursorCardsTest,
                            public ::quillmere::testing::TableRow<CursorDashboardCase> {};

TABLE_TEST_P(CursorDashboardTest, OneCardForTheCycle)
{
    const CursorDashboardCase& c = GetParam();
    // The dashboard is given the time directly, and it must be the instant the summary was built
    // around for the deltas to hold.
    const WidgetDashboard board = cursorDashboard(modelWith(c.summary), kCursorCardsNow);
    EXPECT_EQ(board.subscriptionType, QStringLiteral("Pro"));
    ASSERT_EQ(board.cards.size(), 1);
    const WidgetUsageCard& card = board.cards.first();
    EXPECT_EQ(card.title, QString::fromLatin1(c.title));
    EXPECT_EQ(card.icon, QString::fromLatin1(c.icon));
    EXPECT_EQ(card.usedPercent, c.usedPercent);
    EXPECT_EQ(card.rateDeltaText, c.rateDelta);
    EXPECT_EQ(card.overRate, c.overRate);
    EXPECT_EQ(card.dangerLevel, -1);
    EXPECT_FALSE(card.isIdle);
    // A month of days, none used yet.
    ASSERT_EQ(board.daily.size(), 30);
    EXPECT_EQ(board.daily.last().peakPercent, 0.0);
    EXPECT_FALSE(board.tokens.has_value());
}

INSTANTIATE_TABLE(Cases, CursorDashboardTest, kCursorDashboardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace

namespace testing {
namespace {

// The walk and the dashboards over the application's Cursor accounts.
class CursorPublishTest : public PublisherFixture {
protected:
    // The call is in the body because members are initialised before it runs; the base class
    // constructor would be too early for m_store.
    CursorPublishTest() { useCursorViewModel(m_store); }

    // An added account for `user` with a cached $5-of-$20 reading, and the main account read
    // from its cache the same way; Cursor itself signed in as u7.
    QString addReadAccount(const QString& user)
    {
        // The token names the user as "auth0|u8" while the id is made from the bare "u8". The
        // cache file below must carry the same id as the stored account, or the added account
        // would have no reading.
        const QString token = quillmere::testing::cursorTokenFor(QStringLiteral("auth0|") + user);
        QCoro::waitFor(m_store.add({token, QStringLiteral("refresh")}, std::nullopt, std::nullopt));
        const QString id = providers::cursor::CursorAccountStore::accountID(user);
        const CursorUsageSummary summary = cursorCardsSummary(500, 2000, false, 0);
        core::cache::writeCacheFile(*summary.toJson(), id + QStringLiteral("-usage"));
        return id;
    }
    // Writes the file and loads it at once into the main view model, which exists already. Both
    // tests call this after signInMain().
    void readMain()
    {
        const CursorUsageSummary summary = cursorCardsSummary(500, 2000, false, 0);
        core::cache::writeCacheFile(*summary.toJson(), QStringLiteral("cursor-usage"));
        model().cursorVM()->loadCaches();
    }
    // Enables Cursor both in the stored preferences and in the running model. The token belongs to
    // u7, a different user from the added u8, so the two stay separate accounts.
    void signInMain()
    {
        storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("cursor")});
        model().setEnabledToolIDs({core::ToolID::Cursor});
        m_home.write(QStringLiteral(".cursor/auth.json"),
                     R"({"accessToken":")" +
                         quillmere::testing::cursorTokenFor(QStringLiteral("auth0|u7")).toUtf8() +
                         R"("})");
        // The application's own session is ended so that the main account rests on the sign-in in
        // Cursor's auth.json written above.
        QCoro::waitFor(model().cursorVM()->signOutOwnSession());
    }
    // Gives the cards by account key without going through the publisher. The time is kStart,
    // independent of the fixture's clock.
    QMap<QString, WidgetCardExtras> walk()
    {
        const CompanionCards::CardContext context{m_preferences, m_accountPreferences, kStart,
                                                  base::Calendar()};
        return CompanionCards::extrasByAccount(model(), context);
    }

    providers::cursor::CursorAccountStore m_store{m_preferences};
};

TEST_F(CursorPublishTest, EveryReadCursorAccountGetsCardsAndADashboard)
{
    const QString added = addReadAccount(QStringLiteral("u8"));
    signInMain();
    readMain();
    // Checked before first() is called on the list; it also shows that enabling Cursor made a view
    // model for the added account.
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    ASSERT_TRUE(model().secondaryCursorVMs().first()->hasUsableReading());
    const QString addedKey = QStringLiteral("cursor:") + added;
    // QMap returns its keys sorted, and "cursor" comes before a longer key that begins with it, so
    // this comparison does not depend on the order of the accounts.
    EXPECT_EQ(walk().keys(), (QList<QString>{QStringLiteral("cursor"), addedKey}));
    publisher().start(model());
    publisher().publish(true);
    // Makes sure that a payload was received before its dashboards are looked at.
    ASSERT_GT(m_passes, 0);
    EXPECT_TRUE(m_lastPayload.dashboards.contains(QStringLiteral("cursor")));
    EXPECT_TRUE(m_lastPayload.dashboards.contains(addedKey));

    // The accounts and their cached readings still exist; with the tool disabled the walk skips
    // them all the same.
    model().setEnabledToolIDs({});
    EXPECT_TRUE(walk().isEmpty());
}

TEST_F(CursorPublishTest, EveryCursorAccountWithAFreshHistoryGetsASeries)
{
    // The series are checked against exact instants before kStart, so the clock is set to it
    // before anything is seeded or published.
    app::testing::AppViewModelFixture::m_clock.setNow(kStart);
    const QString added = providers::cursor::CursorAccountStore::accountID(QStringLiteral("u8"));
    // A pair is an age in seconds and a value: 120.0 and 3.0 must come out as a point 120 seconds
    // before kStart.
    seedUsageHistory(QStringLiteral("cursor"), {{120.0, 3.0}});
    // Seeded under the bare account id, while the payload uses that id with "cursor:" in front.
    // The id depends only on the user, so it can be worked out before the account is added. The
    // negative value must arrive unchanged.
    seedUsageHistory(added, {{60.0, -1.0}});
    addReadAccount(QStringLiteral("u8"));
    signInMain();
    readMain();
    ASSERT_EQ(model().secondaryCursorVMs().size(), 1);
    publisher().start(model());
    publisher().publish(true);
    const auto& series = m_lastPayload.sparklines;
    ASSERT_FALSE(series.value(QStringLiteral("cursor")).isEmpty());
    EXPECT_EQ(series.value(QStringLiteral("cursor")).first(),
              (SparklinePoint{kStart - 120.0, 3.0}));
    // The added account's series is keyed by its account id.
    const QList<SparklinePoint> extra = series.value(QStringLiteral("cursor:") + added);
    ASSERT_FALSE(extra.isEmpty());
    EXPECT_EQ(extra.first(), (SparklinePoint{kStart - 60.0, -1.0}));
    // Both accounts have a series, and the primary one is the main account's.
    EXPECT_EQ(m_lastPayload.primarySparklineToolID, QStringLiteral("cursor"));
}

} // namespace
} // namespace testing
} // namespace quillmere::widgets::publisher
