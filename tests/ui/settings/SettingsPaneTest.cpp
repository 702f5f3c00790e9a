/*
 * Checks how settings panes map to destination strings and back, and how a tool moves within the
 * stored order. The first table feeds `fromDestination` with known, malformed and absent
 * destinations, and a round trip then takes panes made by `of` through `destination()` and back.
 * The second table drives `movedToolOrder` with one fixed order of six tools, of which one is
 * missing from the visible list.
 */
#include "ui/settings/SettingsPane.h"

#include "support/TableTest.h"
#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
using Kind = SettingsPane::Kind;

struct DestinationCase {
    const char* name;
    // An absent destination is an input of its own: it gives the Updates pane, while a string that
    // names no pane gives no pane at all.
    std::optional<QString> destination;
    std::optional<SettingsPane> pane;
};

const DestinationCase kDestinationCases[] = {
    {"General", QStringLiteral("general"), SettingsPane::of(Kind::General)},
    {"Pacing", QStringLiteral("pacing"), SettingsPane::of(Kind::Pacing)},
    {"AccountIsTheSyncPane", QStringLiteral("account"), SettingsPane::of(Kind::Account)},
    {"Order", QStringLiteral("order"), SettingsPane::of(Kind::ProvidersOrder)},
    {"Tool", QStringLiteral("provider:claude"), SettingsPane::provider(ToolID::Claude)},
    {"LastTool", QStringLiteral("provider:openaiapi"), SettingsPane::provider(ToolID::OpenAIAPI)},
    {"UnknownTool", QStringLiteral("provider:nope"), std::nullopt},
    {"PrefixAlone", QStringLiteral("provider:"), std::nullopt},
    {"CaseMatters", QStringLiteral("General"), std::nullopt},
    {"NoPhonePane", QStringLiteral("iosApp"), std::nullopt},
    {"Unknown", QStringLiteral("elsewhere"), std::nullopt},
    {"NoDestinationIsUpdates", std::nullopt, SettingsPane::of(Kind::Updates)},
};

class SettingsPaneDestinationTest : public ::quillmere::testing::TableTest<DestinationCase> {};

TABLE_TEST_P(SettingsPaneDestinationTest, FindsThePaneOfADestination)
{
    EXPECT_EQ(SettingsPane::fromDestination(GetParam().destination), GetParam().pane);
}

INSTANTIATE_TABLE(Cases, SettingsPaneDestinationTest, kDestinationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SettingsPaneTest, TitlesAndDestinationsRoundTrip)
{
    EXPECT_EQ(SettingsPane::of(Kind::ProvidersOrder).title(), QStringLiteral("Order & Visibility"));
    EXPECT_EQ(SettingsPane::provider(ToolID::Zai).title(), QStringLiteral("Z.ai"));
    EXPECT_EQ(SettingsPane::of(Kind::Updates).destination(), std::nullopt);
    // Updates is missing from this list because its destination is nullopt, as checked just above.
    for (const Kind kind : {Kind::General, Kind::Pacing, Kind::ProvidersOrder, Kind::MultiAccount,
                            Kind::UsagePool, Kind::Community, Kind::Account, Kind::Network,
                            Kind::Agents, Kind::About, Kind::Notifications, Kind::Debug}) {
        const SettingsPane pane = SettingsPane::of(kind);
        EXPECT_EQ(SettingsPane::fromDestination(pane.destination()), pane);
    }
}

constexpr ToolID kA = ToolID::Claude;
constexpr ToolID kB = ToolID::Codex; // hidden
constexpr ToolID kC = ToolID::Cursor;
constexpr ToolID kD = ToolID::Copilot;
constexpr ToolID kE = ToolID::Gemini;
constexpr ToolID kF = ToolID::Antigravity;

struct MoveCase {
    const char* name;
    ToolID tool;
    // Counted in visible tools, negative for up. A hidden tool is no step and keeps its index: kC
    // by -1 turns the visible kA kC kD kE kF into kC kA kD kE kF, and with kB still second the
    // whole order is kC kB kA kD kE kF.
    int offset;
    // Absent when there is no move to make: the target would lie beyond either end of the visible
    // tools, or the tool is not among them.
    std::optional<QList<ToolID>> order;
};

const MoveCase kMoveCases[] = {
    {"DownOne", kC, 1, QList<ToolID>{kA, kB, kD, kC, kE, kF}},
    {"UpOne", kC, -1, QList<ToolID>{kC, kB, kA, kD, kE, kF}},
    // Moved, not swapped: the tools passed over keep their order.
    {"DownThree", kA, 3, QList<ToolID>{kC, kB, kD, kE, kA, kF}},
    {"UpThree", kF, -3, QList<ToolID>{kA, kB, kF, kC, kD, kE}},
    {"FirstUp", kA, -1, std::nullopt},
    {"LastDown", kF, 1, std::nullopt},
    {"HiddenTool", kB, 1, std::nullopt},
};

class MovedToolOrderTest : public ::quillmere::testing::TableTest<MoveCase> {};

TABLE_TEST_P(MovedToolOrderTest, MovesAmongTheVisibleTools)
{
    // The same tools as `order` without kB, which is what makes kB hidden here.
    const QList<ToolID> visible{kA, kC, kD, kE, kF};
    const QList<ToolID> order{kA, kB, kC, kD, kE, kF};
    EXPECT_EQ(SettingsView::movedToolOrder(GetParam().tool, GetParam().offset, visible, order),
              GetParam().order);
}

INSTANTIATE_TABLE(Cases, MovedToolOrderTest, kMoveCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
