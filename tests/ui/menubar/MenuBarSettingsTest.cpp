/*
 * Checks how the menu bar settings are read from the preferences and how percentages become the
 * whole numbers shown to the user. Each settings test writes keys to a preferences file of its own
 * and reads them back through MenuBarSettings::read. The later tables cover displayPercent and the
 * rings' description, which must agree on rounding.
 */
#include "ui/menubar/MenuBarSettings.h"

#include "base/Preferences.h"
#include "core/MenuBarDangerLevel.h"
#include "model/MenuBarRing.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillmere::ui::menubar {
namespace {

class MenuBarSettingsTest : public ::testing::Test {
protected:
    // Declared before m_preferences, whose initialiser asks it for a path. Each test gets a new
    // directory, so no key is left over from another test.
    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(MenuBarSettingsTest, NeverWrittenKeysReadAsTheirDefaults)
{
    // The defaults the settings window shows for the same keys.
    const MenuBarSettings settings = MenuBarSettings::read(m_preferences);
    EXPECT_FALSE(settings.monochrome);
    EXPECT_TRUE(settings.providerIcons);
    EXPECT_TRUE(settings.countdownWhenMaxed);
    EXPECT_FALSE(settings.showRemainingPercentage);
    EXPECT_FALSE(settings.compact);
    EXPECT_FALSE(settings.hideInactive);
    EXPECT_FALSE(settings.ultraCompact);
    EXPECT_EQ(settings.ultraCompactStyle, UltraCompactStyle::ProviderIcon);
    EXPECT_EQ(settings.ultraCompactScope, MenuBarUltraCompactScope::Pertinent);
    EXPECT_EQ(settings.fontSizeMultiplier, 1.0);
    EXPECT_EQ(settings.textAlignment, MenuBarTextAlignment::Right);
    EXPECT_TRUE(settings.showMetricLabels);
    EXPECT_FALSE(settings.shortCountdowns);
    EXPECT_EQ(settings.inUseMarker, MenuBarInUseMarker::Highlight);
    EXPECT_TRUE(settings.agentIndicator);
    EXPECT_TRUE(settings.sectionClicks);
}

TEST_F(MenuBarSettingsTest, UnknownTextsFallBack)
{
    // None of these texts names a known choice. Reading must then give the same values as for keys
    // that were never written.
    m_preferences.setString(QStringLiteral("QM.menuBarInUseMarker"), QStringLiteral("glow"));
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactScope"), QStringLiteral("x"));
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"), QStringLiteral("y"));
    const MenuBarSettings settings = MenuBarSettings::read(m_preferences);
    EXPECT_EQ(settings.inUseMarker, MenuBarInUseMarker::Highlight);
    EXPECT_EQ(settings.ultraCompactScope, MenuBarUltraCompactScope::Pertinent);
    EXPECT_EQ(settings.ultraCompactStyle, UltraCompactStyle::ProviderIcon);
}

TEST_F(MenuBarSettingsTest, StoredValuesAreRead)
{
    // The stored values all differ from the defaults (true, ProviderIcon, Highlight); a reader
    // that ignored the file would otherwise pass.
    m_preferences.setBool(QStringLiteral("QM.menuBarSectionClicks"), false);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"),
                            QStringLiteral("comboNumber"));
    m_preferences.setString(QStringLiteral("QM.menuBarInUseMarker"), QStringLiteral("outline"));
    const MenuBarSettings settings = MenuBarSettings::read(m_preferences);
    EXPECT_FALSE(settings.sectionClicks);
    EXPECT_EQ(settings.ultraCompactStyle, UltraCompactStyle::ComboNumber);
    EXPECT_EQ(settings.inUseMarker, MenuBarInUseMarker::Outline);
}

TEST_F(MenuBarSettingsTest, SizeFactorIsClampedToOneToTwo)
{
    MenuBarSettings settings;
    // The field may hold any value, and the limits apply when sizeFactor is asked: 0.5 gives 1 and
    // 3.0 gives 2. NaN needs its own row because it compares false with both limits, so an
    // ordinary clamp would let it through.
    for (const auto& [stored, factor] :
         {std::pair{0.5, 1.0}, {1.5, 1.5}, {2.0, 2.0}, {3.0, 2.0}, {std::nan(""), 1.0}}) {
        settings.fontSizeMultiplier = stored;
        EXPECT_DOUBLE_EQ(settings.sizeFactor(), factor) << stored;
    }
}

struct DisplayPercentCase {
    const char* name;
    double used;
    // When true, the number is what is left, 100 minus the used percentage.
    bool remaining;
    int shown;
};

// A ring's number is the whole percent, halves away from zero: 37.5 % used leaves 62.5, shown 63.
const DisplayPercentCase kDisplayPercentCases[] = {
    {"HalfUp", 62.5, false, 63},
    {"JustBelowHalf", 62.49, false, 62},
    {"TwelveAndAHalf", 12.5, false, 13},
    {"JustBelowWhole", 99.9, false, 100},
    {"RemainingHalfUp", 37.5, true, 63},
    {"OverFullLeavesNothing", 120, true, 0},
    {"OverFullUsedIsFull", 120, false, 100},
    {"BelowZero", -4, false, 0},
    {"NotANumber", std::nan(""), false, 0},
};

class DisplayPercentTest : public ::quillmere::testing::TableTest<DisplayPercentCase> {};

TABLE_TEST_P(DisplayPercentTest, ClampsAndRoundsHalfAwayFromZero)
{
    const DisplayPercentCase& c = GetParam();
    // Subtraction has to come before rounding: 37.5 used leaves 62.5, shown as 63, while rounding
    // first would give 38 and leave 62. Values beyond the range are held to it, so 120 used leaves
    // 0 and not -20, and NaN shows 0.
    EXPECT_EQ(displayPercent(c.used, c.remaining), c.shown);
}

INSTANTIATE_TABLE(Cases, DisplayPercentTest, kDisplayPercentCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct RingDescriptionCase {
    const char* name;
    // Percentage used in the 5-hour ring. The weekly ring is fixed at 40 used, which reads as 60
    // when the remainder is asked for.
    double session;
    bool remaining;
    const char* description;
};

// The tool tip of the rings says each ring's number as the ring draws it.
const RingDescriptionCase kRingDescriptionCases[] = {
    {"UsedHalfRoundsUp", 12.5, false, "Claude: 5-hour 13%, Weekly 40% used"},
    {"LeftHalfRoundsUp", 37.5, true, "Claude: 5-hour 63%, Weekly 60% left"},
    {"BelowHalfStays", 12.4, false, "Claude: 5-hour 12%, Weekly 40% used"},
};

class RingDescriptionTest : public ::quillmere::testing::TableTest<RingDescriptionCase> {};

TABLE_TEST_P(RingDescriptionTest, SaysTheRingsNumbers)
{
    const RingDescriptionCase& c = GetParam();
    const MenuBarRingGroup group{
        QStringLiteral("claude"),
        QStringLiteral("Claude"),
        {MenuBarRing{QStringLiteral("5-hour"), c.session, core::MenuBarDangerLevel::Normal, true},
         MenuBarRing{QStringLiteral("Weekly"), 40, core::MenuBarDangerLevel::Normal, true}},
        false,
        false};
    // The flag changes both numbers and the closing word together: 37.5 and 40 used read as "63%"
    // and "60%" left.
    EXPECT_EQ(ringGroupDescription(group, c.remaining), QString::fromUtf8(c.description));
}

INSTANTIATE_TABLE(Cases, RingDescriptionTest, kRingDescriptionCases,
                  [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
