/*
 * Checks what a menu bar segment says about itself and how it turns into a reset countdown. Two
 * tables set a few fields and ask whether the segment is dimmed, carries a reading or still awaits
 * one. The remaining tests build a countdown from a fully filled segment to see which fields
 * survive.
 */
#include "core/MenuBarSegment.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

struct DimCase {
    const char* name;
    const char* text;
    bool inactive;
    bool countdown;
    int agents;
    bool dimmed;
};

// An inactive segment or a lone dash dims, unless something current is going on: two running
// agents keep the dash lit, and a countdown stays lit even when inactive.
const DimCase kDimCases[] = {
    {"ReadingIsLit", "42%", false, false, 0, false},
    {"NothingToShowIsDimmed", "—", false, false, 0, true},
    {"InactiveIsDimmed", "42%", true, false, 0, true},
    {"RunningAgentsKeepItLit", "—", false, false, 2, false},
    {"InactiveCountdownIsLit", "3h 5m", true, true, 0, false},
};

class MenuBarSegmentDimTest : public ::quillmere::testing::TableTest<DimCase> {};

TABLE_TEST_P(MenuBarSegmentDimTest, DimsOnlySegmentsWithNothingCurrent)
{
    const DimCase& c = GetParam();
    MenuBarSegment segment;
    segment.text = QString::fromUtf8(c.text);
    segment.isInactive = c.inactive;
    segment.isResetCountdown = c.countdown;
    segment.activeAgentCount = c.agents;
    EXPECT_EQ(segment.isDimmed(), c.dimmed);
}

INSTANTIATE_TABLE(Cases, MenuBarSegmentDimTest, kDimCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CarriesCase {
    const char* name;
    const char* text;
    bool inactive;
    bool carries;
    bool awaiting;
};

// Only the dash and the inactive flag take the reading away. "..." still carries one and is told
// apart by isAwaitingReading, so callers may need both answers. Empty text is not treated like the
// dash.
const CarriesCase kCarriesCases[] = {
    {"PercentCarries", "42%", false, true, false},
    {"DashCarriesNothing", "\u2014", false, false, false},
    {"InactiveCarriesNothing", "42%", true, false, false},
    {"AwaitingCarriesButAwaits", "...", false, true, true},
    {"EmptyTextCarries", "", false, true, false},
};

class MenuBarSegmentCarriesTest : public ::quillmere::testing::TableTest<CarriesCase> {};

TABLE_TEST_P(MenuBarSegmentCarriesTest, TellsAReadingFromItsStandIns)
{
    const CarriesCase& c = GetParam();
    MenuBarSegment segment;
    segment.text = QString::fromUtf8(c.text);
    segment.isInactive = c.inactive;
    EXPECT_EQ(segment.carriesReading(), c.carries);
    EXPECT_EQ(segment.isAwaitingReading(), c.awaiting);
}

INSTANTIATE_TABLE(Cases, MenuBarSegmentCarriesTest, kCarriesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Sets the fields away from their empty state, so that a countdown which fails to clear or keep
// one of them is noticed.
MenuBarSegment segmentReading()
{
    MenuBarSegment segment;
    segment.toolID = ToolID::Devin;
    segment.text = QStringLiteral("100%");
    segment.delta = QStringLiteral("▲12%");
    segment.secondaryText = QStringLiteral("W");
    segment.isInactive = true;
    segment.accountLabel = QStringLiteral("CL2");
    segment.activeAgentCount = 3;
    return segment;
}

TEST(MenuBarSegmentTest, CountdownWithLabelPutsTheLabelFirst)
{
    // The label and the time are joined by a space into text. The delta, the secondary text and
    // the inactive flag describe the old reading and are dropped, while the account label and the
    // agent count carry over.
    const MenuBarSegment countdown =
        segmentReading().resetCountdownSegment(QStringLiteral("2h 5m"), QStringLiteral("W"));
    EXPECT_EQ(countdown.text, QStringLiteral("W 2h 5m"));
    EXPECT_TRUE(countdown.delta.isEmpty());
    EXPECT_TRUE(countdown.secondaryText.isEmpty());
    EXPECT_FALSE(countdown.isInactive);
    EXPECT_TRUE(countdown.isResetCountdown);
    EXPECT_EQ(countdown.accountLabel, QStringLiteral("CL2"));
    EXPECT_EQ(countdown.activeAgentCount, 3);
}

TEST(MenuBarSegmentTest, CountdownWithoutLabelKeepsTheTextAlone)
{
    EXPECT_EQ(segmentReading().resetCountdownSegment(QStringLiteral("2h 5m"), std::nullopt).text,
              QStringLiteral("2h 5m"));
}

} // namespace
} // namespace quillmere::core
