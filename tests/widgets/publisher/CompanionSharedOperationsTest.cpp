/*
 * Checks the helpers of CompanionCards that do not depend on one kind of account: card order, the
 * forecast switch, the reset display mode, removal of the usage rate card, and the percent and
 * symbol texts. The first three read a Preferences object, so their tests share a fixture that
 * starts with an empty temporary folder and write a key before calling the helper. The others work
 * on their arguments alone and need no fixture state.
 */
#include "accounts/FlyoutCard.h"
#include "base/Preferences.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets {
namespace {

namespace Cards = publisher::CompanionCards;
using accounts::FlyoutCard;

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param)
{
    return std::string(param.param.name);
}

// The folder is declared before the preferences because their file path is taken from it during
// construction. A new fixture for each test means that no stored key carries over to the next.
class CompanionPreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
};

// cardOrder.

const QList<QString> kStandard{"fiveHourSession", "weeklyLimit", "usageRate", "pace",
                               "dailyUsage",      "topSessions"};

// Cards can be hidden from two sides: by a minus in the stored layout and by the `hidden` set. An
// absent layout means that the key is never written.
struct OrderCase {
    const char* name;
    std::optional<QString> layout;
    QSet<FlyoutCard> hidden;
    QList<QString> order;
};

class CardOrderTest : public CompanionPreferencesTest,
                      public ::testing::WithParamInterface<OrderCase> {};

// In "topSessions,-pace,foreign,,pace" the unknown name and the empty entry are dropped, and the
// later "pace" does not undo the earlier "-pace". The cards the layout leaves out are filled in
// around topSessions: the first three of the standard order ahead of it, dailyUsage behind it. In
// the last row both sides hide a card, and both cards go.
TEST_P(CardOrderTest, ReconcilesTheStoredLayoutAndDropsHiddenCards)
{
    if (GetParam().layout) {
        m_preferences.setString(QStringLiteral("QM.popoverCards.claude"), *GetParam().layout);
    }
    EXPECT_EQ(
        Cards::cardOrder(m_preferences, QStringLiteral("claude"), kStandard, GetParam().hidden),
        GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardOrderTest,
    ::testing::Values(
        OrderCase{"NoLayout", std::nullopt, {}, kStandard},
        OrderCase{"NoLayoutPaceHidden",
                  std::nullopt,
                  {FlyoutCard::Pace},
                  {"fiveHourSession", "weeklyLimit", "usageRate", "dailyUsage", "topSessions"}},
        OrderCase{"StoredOrderWithForeignAndRepeat",
                  QStringLiteral("topSessions,-pace,foreign,,pace"),
                  {},
                  {"fiveHourSession", "weeklyLimit", "usageRate", "topSessions", "dailyUsage"}},
        OrderCase{"HiddenInLayoutAndProfile",
                  QStringLiteral("-weeklyLimit"),
                  {FlyoutCard::TopSessions},
                  {"fiveHourSession", "usageRate", "pace", "dailyUsage"}}),
    caseName<OrderCase>);

// The key ends in the tool's name, so hiding pace for codex must leave the order for claude
// untouched.
TEST_F(CompanionPreferencesTest, CardOrderReadsOnlyTheToolsOwnLayout)
{
    m_preferences.setString(QStringLiteral("QM.popoverCards.codex"), QStringLiteral("-pace"));
    EXPECT_EQ(Cards::cardOrder(m_preferences, QStringLiteral("claude"), kStandard, {}), kStandard);
}

// forecastEnabled, resetDisplayMode.

struct SharedForecastCase {
    const char* name;
    // Absent means never written, which counts as switched on; a stored false is a different case.
    std::optional<bool> stored;
    QSet<FlyoutCard> hidden;
    bool enabled;
};

class ForecastEnabledTest : public CompanionPreferencesTest,
                            public ::testing::WithParamInterface<SharedForecastCase> {};

// The forecast needs both the setting and a visible pace card: a stored true is still overruled
// when Pace is hidden, while hiding TopSessions has no effect.
TEST_P(ForecastEnabledTest, FollowsTheSettingAndThePaceCard)
{
    if (GetParam().stored) {
        m_preferences.setBool(QStringLiteral("QM.showForecast"), *GetParam().stored);
    }
    EXPECT_EQ(Cards::forecastEnabled(m_preferences, GetParam().hidden), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForecastEnabledTest,
    ::testing::Values(
        SharedForecastCase{"NeverTouched", std::nullopt, {FlyoutCard::TopSessions}, true},
        SharedForecastCase{"NeverTouchedPaceHidden", std::nullopt, {FlyoutCard::Pace}, false},
        SharedForecastCase{"StoredFalse", false, {}, false},
        SharedForecastCase{"StoredTruePaceHidden", true, {FlyoutCard::Pace}, false},
        SharedForecastCase{"StoredTrue", true, {}, true}),
    caseName<SharedForecastCase>);

TEST_F(CompanionPreferencesTest, ResetDisplayModeIsBothUntilStored)
{
    EXPECT_EQ(Cards::resetDisplayMode(m_preferences), QStringLiteral("both"));
    m_preferences.setString(QStringLiteral("QM.resetDisplayMode"), QStringLiteral("timeLeft"));
    EXPECT_EQ(Cards::resetDisplayMode(m_preferences), QStringLiteral("timeLeft"));
}

// dropUsageRate.

TEST(CompanionDropUsageRateTest, KeepsExtrasWhenTheStripIsDrawn)
{
    WidgetCardExtras extras;
    extras.cardOrder = QList<QString>{"usageRate", "dailyUsage"};
    extras.usageRateLabel = QStringLiteral("Weekly");
    EXPECT_EQ(Cards::dropUsageRate(extras, true), extras);
}

// The entry stands in the order twice, so removing just the first match would fail here; "a" and
// "b" keep their order.
TEST(CompanionDropUsageRateTest, RemovesEveryUsageRateEntryAndTheLabel)
{
    WidgetCardExtras extras;
    extras.cardOrder = QList<QString>{"a", "usageRate", "b", "usageRate"};
    extras.usageRateLabel = QStringLiteral("Weekly");
    const WidgetCardExtras dropped = Cards::dropUsageRate(extras, false);
    EXPECT_EQ(dropped.cardOrder, (QList<QString>{"a", "b"}));
    EXPECT_EQ(dropped.usageRateLabel, std::nullopt);
}

// An absent order must not turn into an empty list, which would be a different value. The label is
// cleared all the same.
TEST(CompanionDropUsageRateTest, AnAbsentOrderStaysAbsent)
{
    WidgetCardExtras extras;
    extras.usageRateLabel = QStringLiteral("Weekly");
    const WidgetCardExtras dropped = Cards::dropUsageRate(extras, false);
    EXPECT_EQ(dropped.cardOrder, std::nullopt);
    EXPECT_EQ(dropped.usageRateLabel, std::nullopt);
}

// percentText and symbolName.

struct PercentCase {
    const char* name;
    double value;
    const char* text;
};

class PercentTextTest : public ::testing::TestWithParam<PercentCase> {};

// The second decimal is for values above zero and below one: 0.25 keeps both digits, while 0.0,
// 1.0 and the negative -0.5 get one. 12.34 is cut back to 12.3.
TEST_P(PercentTextTest, UsesTwoDecimalsOnlyBelowOnePercent)
{
    EXPECT_EQ(Cards::percentText(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, PercentTextTest,
                         ::testing::Values(PercentCase{"Quarter", 0.25, "0.25%"},
                                           PercentCase{"Zero", 0.0, "0.0%"},
                                           PercentCase{"Twelve", 12.34, "12.3%"},
                                           PercentCase{"One", 1.0, "1.0%"},
                                           PercentCase{"Negative", -0.5, "-0.5%"}),
                         caseName<PercentCase>);

struct SymbolCase {
    const char* name;
    const char* label;
    const char* symbol;
};

class SymbolNameTest : public ::testing::TestWithParam<SymbolCase> {};

// The order of the checks decides when a label fits two of them: "Weekly session" gets the clock,
// not the calendar. Case is ignored, as "DAILY requests" shows, and a label that fits none gets
// the gauge.
TEST_P(SymbolNameTest, PicksBySessionWeekThenDay)
{
    EXPECT_EQ(Cards::symbolName(QString::fromUtf8(GetParam().label)),
              QString::fromUtf8(GetParam().symbol));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SymbolNameTest,
    ::testing::Values(SymbolCase{"WeeklySonnet", "Weekly Sonnet", "calendar"},
                      SymbolCase{"Today", "Today", "sun.max"},
                      SymbolCase{"Daily", "DAILY requests", "sun.max"},
                      SymbolCase{"Session", "5-Hour Session", "clock"},
                      SymbolCase{"SessionBeforeWeek", "Weekly session", "clock"},
                      SymbolCase{"Credits", "Credits", "gauge.with.dots.needle.bottom.50percent"}),
    caseName<SymbolCase>);

} // namespace
} // namespace quillmere::widgets
