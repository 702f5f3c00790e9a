/*
 * Holds the fast decoder used for agents to the results of the full decoder. For each shared
 * payload text both must accept or both refuse, and the fast result must equal the full one once
 * the fields agents do not read are reset to their defaults. A second test pins concrete values
 * from the first shared text, so that the two decoders cannot pass by being wrong together.
 */
#include "support/PayloadTexts.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetPayload.h"

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

// What agents are answered from: the fields agentToolFieldsFromJson() keeps.
WidgetToolSnapshot agentView(const WidgetToolSnapshot& snapshot)
{
    // Starting from a default record matters: whatever is not copied keeps its default, just as
    // the fast decoder must leave it. A field added to that decoder has to be copied here too, or
    // the comparison fails.
    WidgetToolSnapshot view;
    view.toolID = snapshot.toolID;
    view.accountSlug = snapshot.accountSlug;
    view.displayName = snapshot.displayName;
    view.compactLabel = snapshot.compactLabel;
    view.isConnected = snapshot.isConnected;
    view.usagePercent = snapshot.usagePercent;
    view.resetAt = snapshot.resetAt;
    view.hasQuotaHeadline = snapshot.hasQuotaHeadline;
    view.windows = snapshot.windows;
    view.cachedReadingAt = snapshot.cachedReadingAt;
    if (snapshot.meters) {
        // Creates the list even when the source list is empty, so that an empty list and an absent
        // one stay different.
        view.meters.emplace();
        for (const WidgetMeter& meter : *snapshot.meters) {
            WidgetMeter kept;
            kept.label = meter.label;
            kept.kind = meter.kind;
            kept.valueText = meter.valueText;
            kept.note = meter.note;
            view.meters->append(kept);
        }
    }
    return view;
}

QList<WidgetToolSnapshot> agentViews(const QList<WidgetToolSnapshot>& tools)
{
    QList<WidgetToolSnapshot> views;
    for (const WidgetToolSnapshot& snapshot : tools) {
        views.append(agentView(snapshot));
    }
    return views;
}

class WidgetPayloadFastDecodeTest
    : public ::quillmere::testing::TableTest<::quillmere::testing::PayloadTextCase> {};

TABLE_TEST_P(WidgetPayloadFastDecodeTest, AgreesWithTheFullDecoderOnWhatAgentsRead)
{
    const ::quillmere::testing::PayloadTextCase& c = GetParam();
    const std::optional<WidgetPayload> full = WidgetPayload::decode(c.json);
    const std::optional<WidgetPayload> fast = WidgetPayload::decodeForAgents(c.json);
    ASSERT_EQ(fast.has_value(), full.has_value());
    // The assertion above has shown that both results are empty here, so there is nothing to
    // compare or dereference.
    if (!full) {
        return;
    }
    EXPECT_EQ(fast->updatedAt, full->updatedAt);
    EXPECT_EQ(fast->tools.size(), full->tools.size());
    EXPECT_EQ(fast->tools, agentViews(full->tools));
    EXPECT_EQ(fast->enabledToolIDs, full->enabledToolIDs);
}

INSTANTIATE_TABLE(Cases, WidgetPayloadFastDecodeTest, ::quillmere::testing::payloadTextCases(),
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetPayloadFastDecodeTest, ReadsWhatAgentsAreAnsweredFromAndSkipsTheRest)
{
    const std::optional<WidgetPayload> fast =
        WidgetPayload::decodeForAgents(::quillmere::testing::payloadTextCases()[0].json);
    ASSERT_TRUE(fast);
    ASSERT_EQ(fast->tools.size(), 1);
    const WidgetToolSnapshot& snapshot = fast->tools.at(0);
    EXPECT_EQ(snapshot.displayName, QStringLiteral("Claude \u00B7 Work"));
    ASSERT_TRUE(snapshot.windows);
    EXPECT_EQ(snapshot.windows->size(), 2);
    ASSERT_TRUE(snapshot.meters);
    EXPECT_EQ(snapshot.meters->at(0).valueText, QStringLiteral("$3"));
    EXPECT_EQ(snapshot.meters->at(0).note, QStringLiteral("x\"y\u00E9")); // what a value leaves out
    // Fields outside the agents' view stay at their defaults, as do the sparklines and dashboards
    // below.
    EXPECT_EQ(snapshot.menuBarText, QString());
    EXPECT_EQ(snapshot.dailyValues, std::nullopt);
    // 7320 seconds is two hours and two minutes before the reference instant.
    EXPECT_EQ(snapshot.cachedReadingAt,
              base::Instant::fromSecondsSince1970(1'800'000'000.0 - 7320));
    EXPECT_TRUE(fast->sparklines.isEmpty());
    EXPECT_TRUE(fast->dashboards.isEmpty());
}

} // namespace
} // namespace quillmere::widgets
