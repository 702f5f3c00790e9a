/*
 * Checks the cards that CompanionCards::providerExtras builds from a generic tool's usage meters:
 * which meters become limit cards, in what order cards stand, and how a card is graded, paced and
 * worded. Tests build ProviderMeter values, extrasOf() passes them through a fake service into a
 * real view model, and the resulting extras are compared with literal values. The model's clock
 * and the card context share one fixed instant, so elapsed shares come out exact. Whatever a test
 * stores in the preferences has to be there before extrasOf() runs.
 */
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::widgets {
namespace {

namespace Cards = publisher::CompanionCards;
using core::ProviderMeter;
using core::ToolID;

const base::Instant kMeterNow = base::Instant::fromSecondsSince1970(1'800'000'000);
constexpr double kWeek = 604800.0;

// GoogleTest builds test names from this, so a case name may hold only letters, digits and
// underscores and must not repeat within its table.
template <typename Case>
std::string providerCaseName(const ::testing::TestParamInfo<Case>& param)
{
    return std::string(param.param.name);
}

// Sets neither a window length nor a reset time, so a meter straight from here cannot be paced;
// WeekMeterTest adds both.
ProviderMeter percentMeter(const char* id, const char* label, double used)
{
    ProviderMeter meter;
    meter.id = QString::fromUtf8(id);
    meter.label = QString::fromUtf8(label);
    meter.kind = ProviderMeter::Kind::Percent;
    meter.used = used;
    return meter;
}

// A generic tool's view model holding one reading, read at kMeterNow.
class CompanionProviderTest : public ::testing::Test {
protected:
    // The fake service must hold its outcome before refresh() asks for it, and waitFor() runs the
    // refresh to its end so that providerExtras() sees the finished reading.
    WidgetCardExtras extrasOf(ToolID tool, QList<ProviderMeter> meters)
    {
        core::ProviderUsageSnapshot snapshot;
        snapshot.meters = std::move(meters);
        m_service->outcomes = {{snapshot, core::ProviderConnectionState::ok(), true}};
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        m_model = std::make_unique<core::ProviderUsageViewModel>(tool, m_service, std::nullopt,
                                                                 QList<int>{}, environment);
        QCoro::waitFor(m_model->refresh());
        const Cards::CardContext context{m_preferences, m_accountPreferences, kMeterNow,
                                         base::Calendar()};
        return Cards::providerExtras(*m_model, tool, context);
    }

    // Members are built top to bottom and destroyed in reverse: the preferences need the folder's
    // path, the account preferences need the preferences, and the model comes last so that it goes
    // before the clock and preferences whose addresses it was given.
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{kMeterNow};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
    std::unique_ptr<core::ProviderUsageViewModel> m_model;
};

// The dollar meter comes first in the input yet yields neither a card nor an entry in the order.
// The weekly meter's id gains the prefix "meter." on its card.
TEST_F(CompanionProviderTest, OnlyPercentMetersMakeCards)
{
    ProviderMeter dollars = percentMeter("spend", "Spend", 12.0);
    dollars.kind = ProviderMeter::Kind::Dollars;
    const WidgetCardExtras extras =
        extrasOf(ToolID::OpenRouter, {dollars, percentMeter("weekly", "Weekly", 40.0)});
    ASSERT_TRUE(extras.limits.has_value());
    ASSERT_EQ(extras.limits->size(), 1);
    EXPECT_EQ(extras.limits->first().id, QStringLiteral("meter.weekly"));
    EXPECT_EQ(extras.limits->first().icon, QStringLiteral("calendar"));
    // No rate strip: "usageRate" leaves the order.
    EXPECT_EQ(extras.cardOrder,
              (QList<QString>{"meter.weekly", "details", "weekVsUsual", "dailyUsage"}));
    EXPECT_EQ(extras.usageRateLabel, std::nullopt);
}

// A leading minus in a layout hides that card, and cards the layout leaves out still appear:
// "-meter.weekly" removes one and keeps the other three. With both names of the usual card stored,
// the first one fixes its place, second after dailyUsage.
struct StoredOrderCase {
    const char* name;
    const char* layout; // "QM.popoverCards.openrouter"; nullptr: never stored
    QList<QString> order;
};

// The popover's stored layout, in its own names, orders and hides the extras' cards: the
// usual card it calls "weekVsUsage" is the extras' "weekVsUsual", and a meter card keeps its
// own id. No rate strip, so "usageRate" never shows.
const StoredOrderCase kStoredOrderCases[] = {
    {"NeverStored", nullptr, {"meter.weekly", "details", "weekVsUsual", "dailyUsage"}},
    {"UsualHiddenInThePopover", "-weekVsUsage", {"meter.weekly", "details", "dailyUsage"}},
    {"UsualHiddenByTheExtrasName", "-weekVsUsual", {"meter.weekly", "details", "dailyUsage"}},
    {"UsualMovedFirstInThePopover",
     "weekVsUsage,meter.weekly,details,usageRate,dailyUsage",
     {"weekVsUsual", "meter.weekly", "details", "dailyUsage"}},
    {"BothNamesStoredCountOnce",
     "dailyUsage,weekVsUsual,weekVsUsage,meter.weekly,details",
     {"dailyUsage", "weekVsUsual", "meter.weekly", "details"}},
    {"MeterHiddenInThePopover", "-meter.weekly", {"details", "weekVsUsual", "dailyUsage"}},
};

class StoredOrderTest : public CompanionProviderTest,
                        public ::quillmere::testing::TableRow<StoredOrderCase> {};

TABLE_TEST_P(StoredOrderTest, FollowsThePopoversStoredLayout)
{
    const StoredOrderCase& c = GetParam();
    if (c.layout) {
        m_preferences.setString(QStringLiteral("QM.popoverCards.openrouter"),
                                QString::fromUtf8(c.layout));
    }
    const WidgetCardExtras extras =
        extrasOf(ToolID::OpenRouter, {percentMeter("weekly", "Weekly", 40.0)});
    EXPECT_EQ(extras.cardOrder, c.order);
}

INSTANTIATE_TABLE(Table, StoredOrderTest, kStoredOrderCases, providerCaseName<StoredOrderCase>);

TEST_F(CompanionProviderTest, WithoutPercentMetersTheOrderStartsWithDetails)
{
    ProviderMeter count = percentMeter("requests", "Requests", 12.0);
    count.kind = ProviderMeter::Kind::Count;
    const WidgetCardExtras extras = extrasOf(ToolID::OpenRouter, {count});
    // The list is present but empty, not absent.
    EXPECT_EQ(extras.limits, QList<WidgetLimitCard>());
    ASSERT_TRUE(extras.cardOrder.has_value());
    EXPECT_EQ(extras.cardOrder->first(), QStringLiteral("details"));
}

// The card shows the raw reading clamped to 0 to 100, while the danger level follows the use: 130
// shows 100 at level 3, 90 already reaches level 2, 89 stays at level 1, and -5 shows 0.
struct UnpacedCase {
    const char* name;
    double used;
    double shown;
    qint64 danger;
};

const UnpacedCase kUnpacedCases[] = {
    {"OverTheLimit", 130.0, 100.0, 3},
    {"Ninety", 90.0, 90.0, 2},
    {"Below", 89.0, 89.0, 1},
    {"Negative", -5.0, 0.0, 1},
};

class UnpacedMeterTest : public CompanionProviderTest,
                         public ::quillmere::testing::TableRow<UnpacedCase> {};

TABLE_TEST_P(UnpacedMeterTest, GradesByTheUsedFigure)
{
    const WidgetCardExtras extras =
        extrasOf(ToolID::OpenRouter, {percentMeter("credits", "Credits", GetParam().used)});
    ASSERT_EQ(extras.limits->size(), 1);
    const WidgetLimitCard& card = extras.limits->first();
    EXPECT_EQ(card.usedPercent, GetParam().shown);
    EXPECT_EQ(card.dangerLevel, GetParam().danger);
    EXPECT_EQ(card.resetText, QStringLiteral("Unknown"));
    // With no window there is no elapsed share to compare the use with, so these values are
    // absent, not zero.
    EXPECT_EQ(card.rateDeltaText, std::nullopt);
    EXPECT_EQ(card.rateColor, std::nullopt);
    EXPECT_EQ(card.elapsedPercent, std::nullopt);
    EXPECT_EQ(card.forecast, std::nullopt);
    EXPECT_EQ(card.icon, QStringLiteral("gauge.with.dots.needle.bottom.50percent"));
}

INSTANTIATE_TABLE(Table, UnpacedMeterTest, kUnpacedCases, providerCaseName<UnpacedCase>);

// "Not started" is given to MuseCode's session meter at zero use. A use of 0.5, or the same meter
// on another tool, turns the missing reset time into "Unknown".
struct ResetTextCase {
    const char* name;
    ToolID tool;
    const char* id;
    double used;
    const char* text;
};

const ResetTextCase kResetTextCases[] = {
    {"MuseSessionNotStarted", ToolID::MuseCode, "session", 0.0, "Not started"},
    {"MuseSessionUsed", ToolID::MuseCode, "session", 0.5, "Unknown"},
    {"OtherToolsSession", ToolID::Devin, "session", 0.0, "Unknown"},
};

class MeterResetTextTest : public CompanionProviderTest,
                           public ::quillmere::testing::TableRow<ResetTextCase> {};

TABLE_TEST_P(MeterResetTextTest, NamesAMissingResetTime)
{
    const WidgetCardExtras extras =
        extrasOf(GetParam().tool, {percentMeter(GetParam().id, "Session", GetParam().used)});
    ASSERT_EQ(extras.limits->size(), 1);
    EXPECT_EQ(extras.limits->first().resetText, QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Table, MeterResetTextTest, kResetTextCases, providerCaseName<ResetTextCase>);

// The delta is the used share minus the 40 % elapsed: 50 gives ▲10%, 30 gives ▼10%, 100 gives
// ▲60%. At 30 % used, the other 70 % would need 564480 s at the same rate, longer than the 362880
// s left, so the card says "On track". A full meter has no time to its limit left to state, hence
// no eta.
struct WeekMeterCase {
    const char* name;
    double used;
    qint64 danger;
    const char* color;
    const char* delta;
    std::optional<QString> eta;
};

// A week with 60 % left: 40 % elapsed (241920 s). At 50 % the other half takes as long again:
// 241920 s is 2 days and 19.2 hours.
const WeekMeterCase kWeekMeterCases[] = {
    {"Ahead", 50.0, 2, "orange", "▲10%", QStringLiteral("~2d 19h until limit")},
    {"Behind", 30.0, 1, "green", "▼10%", QStringLiteral("On track")},
    {"Full", 100.0, 3, "orange", "▲60%", std::nullopt},
};

class WeekMeterTest : public CompanionProviderTest,
                      public ::quillmere::testing::TableRow<WeekMeterCase> {};

TABLE_TEST_P(WeekMeterTest, PacesALongWindow)
{
    ProviderMeter meter = percentMeter("weekly", "Weekly", GetParam().used);
    // Pacing takes both values: the window is 604800 s long and 362880 s of it remain, so 241920
    // s, or 40 %, have passed.
    meter.windowSeconds = kWeek;
    meter.resetAt = kMeterNow + 0.6 * kWeek;
    const WidgetCardExtras extras = extrasOf(ToolID::OpenRouter, {meter});
    ASSERT_EQ(extras.limits->size(), 1);
    const WidgetLimitCard& card = extras.limits->first();
    EXPECT_EQ(card.dangerLevel, GetParam().danger);
    EXPECT_EQ(card.rateColor, QString::fromUtf8(GetParam().color));
    EXPECT_EQ(card.rateDeltaText, QString::fromUtf8(GetParam().delta));
    EXPECT_EQ(card.burnRateETA, GetParam().eta);
    EXPECT_DOUBLE_EQ(*card.elapsedPercent, 40.0);
    EXPECT_TRUE(card.forecast.has_value());
    EXPECT_EQ(card.resetAt, kMeterNow + 0.6 * kWeek);
}

INSTANTIATE_TABLE(Table, WeekMeterTest, kWeekMeterCases, providerCaseName<WeekMeterCase>);

} // namespace
} // namespace quillmere::widgets
