#include "ui/menubar/MenuBarSettings.h"

#include "base/Preferences.h"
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
    for (const auto& [stored, factor] :
         {std::pair{0.5, 1.0}, {1.5, 1.5}, {2.0, 2.0}, {3.0, 2.0}, {std::nan(""), 1.0}}) {
        settings.fontSizeMultiplier = stored;
        EXPECT_DOUBLE_EQ(settings.sizeFactor(), factor) << stored;
    }
}

struct DisplayPercentCase {
    const char* name;
    double used;
    bool remaining;
    int shown;
};

// A ring's number is cut to the whole percent, as the tray's figure and the cards beside it
// are: Cursor's 61.5 % reads 61 on all of them.
const DisplayPercentCase kDisplayPercentCases[] = {
    {"FractionCut", 61.5, false, 61},        {"HalfCut", 62.5, false, 62},
    {"JustBelowWhole", 99.9, false, 99},     {"RemainingCut", 37.5, true, 62},
    {"OverFullLeavesNothing", 120, true, 0}, {"BelowZero", -4, false, 0},
    {"NotANumber", std::nan(""), false, 0},
};

class DisplayPercentTest : public ::quillmere::testing::TableTest<DisplayPercentCase> {};

TABLE_TEST_P(DisplayPercentTest, ClampsAndCuts)
{
    const DisplayPercentCase& c = GetParam();
    EXPECT_EQ(displayPercent(c.used, c.remaining), c.shown);
}

INSTANTIATE_TABLE(Cases, DisplayPercentTest, kDisplayPercentCases,
                  [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
