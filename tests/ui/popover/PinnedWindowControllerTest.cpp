#include "ui/popover/PinnedWindowController.h"

#include "base/Preferences.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::ui::popover {
namespace {

const QString kPinned = QStringLiteral("QM.pinnedWindowFontSizeMultiplier");
const QString kPopover = QStringLiteral("QM.popoverFontSizeMultiplier");

struct SeedCase {
    const char* name;
    std::optional<double> popover;
    std::optional<double> pinned;
    double expected;
};

const SeedCase kSeedCases[] = {
    {"NothingStored", std::nullopt, std::nullopt, 1.0},
    {"SmallerPopoverRaisedToOne", 0.8, std::nullopt, 1.0},
    {"LargerPopoverCopied", 1.3, std::nullopt, 1.3},
    {"PinnedValueKept", 1.3, 0.9, 0.9},
};

class PinnedWindowSeedTest : public ::testing::TestWithParam<SeedCase> {
protected:
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("prefs.json"))};
};

TEST_P(PinnedWindowSeedTest, SeedsOnlyAnUnsetMultiplier)
{
    const SeedCase& c = GetParam();
    if (c.popover) {
        m_preferences.setDouble(kPopover, *c.popover);
    }
    if (c.pinned) {
        m_preferences.setDouble(kPinned, *c.pinned);
    }
    PinnedWindowController::seedFontSizeMultiplier(m_preferences);
    EXPECT_EQ(m_preferences.doubleValue(kPinned), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PinnedWindowSeedTest, ::testing::ValuesIn(kSeedCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PinnedWindowSeedTextTest, PopoverValueOfAnotherTypeCountsAsOne)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("prefs.json")));
    preferences.setString(kPopover, QStringLiteral("large"));
    PinnedWindowController::seedFontSizeMultiplier(preferences);
    EXPECT_EQ(preferences.doubleValue(kPinned), 1.0);
}

} // namespace
} // namespace quillmere::ui::popover
