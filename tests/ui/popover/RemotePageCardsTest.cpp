/*
 * Checks which cards a remote page shows and in what order, by filling a RemotePageCards::Reading
 * and comparing the id list from visibleCards. The readings vary the tool, its limits, the
 * current-week flag and the extras published by the other computer, since these together decide
 * the result. The last test instead builds the info and details cards themselves and checks how
 * they draw digits.
 */
#include "ui/popover/RemotePageCards.h"

#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "ui/popover/RemoteInfoCards.h"

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

// Fills in just the id, which is what the order tests compare; rows are added by the test that
// needs them.
widgets::WidgetInfoCard remotePageInfo(const char* id)
{
    widgets::WidgetInfoCard card;
    card.id = QString::fromLatin1(id);
    return card;
}

// The limits arrive with the weekly one first, yet the five-hour window must lead. The pace card
// goes straight after weeklyLimit, ahead of weeklyOpus, and not at the end.
TEST(RemotePageCardsTest, ClaudePutsTheFiveHourWindowFirst)
{
    RemotePageCards::Reading reading;
    reading.toolID = QStringLiteral("claude");
    reading.limits = {QStringLiteral("weeklyLimit"), QStringLiteral("fiveHourSession"),
                      QStringLiteral("weeklyOpus")};
    reading.weeklyPace = true;
    EXPECT_EQ(RemotePageCards::visibleCards(reading),
              (QStringList{QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit"),
                           QStringLiteral("weeklyPace"), QStringLiteral("weeklyOpus")}));
}

TEST(RemotePageCardsTest, CodexKeepsTheLimitsOrderAndItsInfoCards)
{
    RemotePageCards::Reading reading;
    reading.toolID = QStringLiteral("codex");
    reading.limits = {QStringLiteral("weeklyLimit"), QStringLiteral("fiveHourSession")};
    widgets::WidgetCardExtras extras;
    // The id credits is listed twice on purpose: the second is dropped and the first keeps its
    // place, after the limits.
    extras.infoCards = QList<widgets::WidgetInfoCard>{
        remotePageInfo("credits"), remotePageInfo("bankedResets"), remotePageInfo("credits")};
    // Automation is set and the week is current, yet no automation card is expected for this tool.
    extras.automation = widgets::WidgetAutomation{};
    reading.extras = extras;
    reading.weekCurrent = true;
    EXPECT_EQ(RemotePageCards::visibleCards(reading),
              (QStringList{QStringLiteral("weeklyLimit"), QStringLiteral("fiveHourSession"),
                           QStringLiteral("credits"), QStringLiteral("bankedResets")}));
}

struct WeekCardCase {
    const char* name;
    bool weekCurrent;
    bool breakdown;
    QStringList expected;
};

// Automation is present in all three rows, so the first shows that a breakdown replaces it, and
// the last that both disappear once the week is no longer current.
const WeekCardCase kWeekCardCases[] = {
    {"BreakdownWins", true, true, {QStringLiteral("weeklyBreakdown")}},
    {"AutomationWithoutBreakdown", true, false, {QStringLiteral("automation")}},
    {"NeitherAfterTheWeekReset", false, true, {}},
};

class RemotePageWeekCardsTest : public ::quillmere::testing::TableTest<WeekCardCase> {};

TABLE_TEST_P(RemotePageWeekCardsTest, BreakdownOrAutomationOnlyForTheCurrentWeek)
{
    const WeekCardCase& c = GetParam();
    RemotePageCards::Reading reading;
    reading.toolID = QStringLiteral("claude");
    reading.weekCurrent = c.weekCurrent;
    widgets::WidgetCardExtras extras;
    extras.automation = widgets::WidgetAutomation{};
    // The list exists but is empty unless the row asks for a breakdown. An empty list must count
    // as no breakdown, or the automation row would fail. It also has to be set before the append
    // below goes through the optional.
    extras.breakdown = QList<widgets::WidgetBreakdownRow>{};
    if (c.breakdown) {
        extras.breakdown->append({QStringLiteral("Code"), 50.0, std::nullopt});
    }
    reading.extras = extras;
    EXPECT_EQ(RemotePageCards::visibleCards(reading), c.expected);
}

INSTANTIATE_TABLE(Cases, RemotePageWeekCardsTest, kWeekCardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RemotePageCardsTest, TheOtherComputersOrderMovesTheCardsItNames)
{
    RemotePageCards::Reading reading;
    reading.toolID = QStringLiteral("claude");
    reading.limits = {QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit")};
    reading.hasSyncedTokens = true;
    widgets::WidgetCardExtras extras;
    // The order puts tokenUsage ahead of the five-hour window. The entry "-x" matches no card here
    // and leaves nothing behind, and weeklyLimit, which isn't named, follows the named ones.
    extras.cardOrder = QList<QString>{QStringLiteral("tokenUsage"), QStringLiteral("-x"),
                                      QStringLiteral("fiveHourSession")};
    reading.extras = extras;
    EXPECT_EQ(RemotePageCards::visibleCards(reading),
              (QStringList{QStringLiteral("tokenUsage"), QStringLiteral("fiveHourSession"),
                           QStringLiteral("weeklyLimit")}));
}

TEST(RemotePageCardsTest, DetailsOnlyForToolsWithoutTheirOwn)
{
    RemotePageCards::Reading reading;
    reading.toolID = QStringLiteral("zai");
    reading.hasDetails = true;
    widgets::WidgetCardExtras extras;
    // Present but without sessions, so it must not add a card of its own next to details.
    extras.topSessions = widgets::WidgetTopSessions{}; // five empty lists
    reading.extras = extras;
    EXPECT_EQ(RemotePageCards::visibleCards(reading), QStringList{QStringLiteral("details")});
    // Only the tool changes; hasDetails is still true, so the empty result comes from the tool
    // having its own details.
    reading.toolID = QStringLiteral("claude");
    EXPECT_TRUE(RemotePageCards::visibleCards(reading).isEmpty());
    EXPECT_TRUE(RemotePageCards::toolsWithOwnDetails().contains(QStringLiteral("opencode")));
}

// Another computer's published values set their digits in cells, so they line up under each
// other whatever the font; the plan is words, set as the font sets them.
TEST(RemotePageCardsTest, PublishedValuesSetTheirDigitsInCells)
{
    widgets::WidgetInfoCard info = remotePageInfo("stats");
    info.rows = {widgets::WidgetInfoRow{QStringLiteral("Sessions"), QStringLiteral("1,204"),
                                        std::nullopt, false}};
    const RemoteInfoCard card(info);
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(card, QStringLiteral("1,204")));

    widgets::WidgetMeter spend;
    spend.id = QStringLiteral("spend");
    spend.label = QStringLiteral("Spend");
    spend.valueText = QStringLiteral("$12.50");
    // The plan contains digits on purpose: without them, the false check below would say nothing
    // about how the plan is set. The spend value and the plan are checked on the same card, so the
    // two styles must coexist.
    const RemoteDetailsCard details({spend}, QStringLiteral("Pro 20"));
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(details, QStringLiteral("$12.50")));
    EXPECT_FALSE(quillmere::testing::setsDigitsInCells(details, QStringLiteral("Pro 20")));
}

} // namespace
} // namespace quillmere::ui::popover
