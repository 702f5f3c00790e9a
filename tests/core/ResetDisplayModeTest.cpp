/*
 * Checks how the reset display mode is turned into text and back, and how it and the remaining
 * percentage switch are read from preferences. The preference tests write to a store in a
 * temporary home and read it back through the same functions that callers use.
 */
#include "core/ResetDisplayMode.h"

#include "base/Preferences.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

TEST(ResetDisplayModeTest, RawValuesRoundTrip)
{
    for (const ResetDisplayMode mode :
         {ResetDisplayMode::TimeLeft, ResetDisplayMode::ResetPoint, ResetDisplayMode::Both}) {
        EXPECT_EQ(resetDisplayModeFromRaw(toRaw(mode)), mode);
    }
    // These texts are what preferences hold, so changing one would make stored choices read as
    // Both.
    EXPECT_EQ(toRaw(ResetDisplayMode::TimeLeft), QStringLiteral("timeLeft"));
    EXPECT_EQ(toRaw(ResetDisplayMode::ResetPoint), QStringLiteral("resetPoint"));
    EXPECT_EQ(toRaw(ResetDisplayMode::Both), QStringLiteral("both"));
}

TEST(ResetDisplayModeTest, OtherTextsAreNoMode)
{
    // Matching is exact: letter case, an underscore or a leading space is enough to make a text no
    // mode.
    for (const char* raw : {"", "Both", "time_left", " both"}) {
        EXPECT_FALSE(resetDisplayModeFromRaw(QString::fromLatin1(raw))) << raw;
    }
}

class ResetDisplayPreferenceTest : public ::testing::Test {
protected:
    // Must be declared before the preferences, whose path is built from it.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
};

TEST_F(ResetDisplayPreferenceTest, MissingOrUnreadableReadsAsBoth)
{
    EXPECT_EQ(resetDisplayMode(m_preferences), ResetDisplayMode::Both);
    m_preferences.setString(kResetDisplayModeKey, QStringLiteral("sometimes"));
    EXPECT_EQ(resetDisplayMode(m_preferences), ResetDisplayMode::Both);
    m_preferences.setInteger(kResetDisplayModeKey, 1);
    EXPECT_EQ(resetDisplayMode(m_preferences), ResetDisplayMode::Both);
}

TEST_F(ResetDisplayPreferenceTest, StoredModeIsRead)
{
    m_preferences.setString(kResetDisplayModeKey, QStringLiteral("resetPoint"));
    EXPECT_EQ(resetDisplayMode(m_preferences), ResetDisplayMode::ResetPoint);
}

TEST_F(ResetDisplayPreferenceTest, RemainingPercentageIsOffUnlessStoredTrue)
{
    EXPECT_FALSE(showRemainingPercentage(m_preferences));
    // An integer 1 does not count as true; the value must be stored as a boolean.
    m_preferences.setInteger(kShowRemainingPercentageKey, 1);
    EXPECT_FALSE(showRemainingPercentage(m_preferences));
    m_preferences.setBool(kShowRemainingPercentageKey, true);
    EXPECT_TRUE(showRemainingPercentage(m_preferences));
}

} // namespace
} // namespace quillmere::widgets
