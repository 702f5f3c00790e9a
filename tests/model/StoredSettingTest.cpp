/*
 * Pins down what stored settings read as when nothing, something unusable or something valid is in
 * the preferences file. Each test gets a fresh preferences object in its own temporary folder, so
 * every case begins with nothing stored. Two tables drive the switches and the numeric settings
 * through that fixture, while the text settings have a plain test. The expected values are the
 * defaults users get, so changing a default in the settings keys means changing its row here as
 * well.
 */
#include "model/StoredSetting.h"

#include "base/Preferences.h"
#include "model/SettingsKeys.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace quillmere::ui::settings {
namespace {

// The folder has to be declared before the preferences: members are built in order, and the file
// path is taken from the folder. They are destroyed in reverse, so the folder outlives the
// preferences.
class StoredSettingTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
};

// The setting is held by value; its name() gives the key under which the test stores a wrong
// value.
struct BoolDefaultCase {
    const char* name;
    BoolSetting setting;
    bool expected;
};

// The switches that decide what is posted, fetched or sent when the user never touched them.
const BoolDefaultCase kBoolDefaultCases[] = {
    {"UnderUseNoticesAreOff", SettingsKeys::notifyUnderUse, false},
    {"AllowanceChangeNoticesAreOn", SettingsKeys::notifyAllowanceChange, true},
    {"ResetNoticesAreOn", SettingsKeys::notifyOnProviderReset, true},
    {"EveryTenPercentIsOff", SettingsKeys::notifyEvery10Percent, false},
    {"ClaudeAgentAlertsAreOff", SettingsKeys::claudeAgentAlerts, false},
    {"CodexAgentAlertsAreOff", SettingsKeys::codexAgentAlerts, false},
    {"AgentActivityShows", SettingsKeys::showAgentActivity, true},
    {"QuietHoursAreOff", SettingsKeys::paceQuietHours, false},
    {"WorkHoursAreOff", SettingsKeys::paceWorkHoursEnabled, false},
    {"CrashReportsAreSent", SettingsKeys::sendCrashReports, true},
    {"WebPublishingIsOff", SettingsKeys::webPublishEnabled, false},
    {"SettingsSyncIsOff", SettingsKeys::syncEnabled, false},
    {"DataSyncIsOff", SettingsKeys::dataSyncEnabled, false},
    {"OtherComputersAccountsShow", SettingsKeys::otherMacAccountsEnabled, true},
    {"UpdateChecksAreOn", SettingsKeys::automaticUpdateChecks, true},
    {"TrayCountdownWhenMaxedIsOn", SettingsKeys::menuBarCountdownWhenMaxed, true},
    {"TrayShowsUsedNotRemaining", SettingsKeys::showRemainingPercentage, false},
    {"TrayKeepsInactiveTools", SettingsKeys::menuBarHideInactive, false},
};

// Takes the preferences from the fixture and the table row from the second base, since the fixture
// itself has no parameter.
class BoolDefaultTest : public StoredSettingTest,
                        public ::quillmere::testing::TableRow<BoolDefaultCase> {};

TABLE_TEST_P(BoolDefaultTest, ReadsItsDefaultUntilStored)
{
    const BoolDefaultCase& c = GetParam();
    EXPECT_EQ(c.setting.read(m_preferences), c.expected);
    // A value of another kind is no choice either.
    m_preferences.setString(c.setting.name(), QStringLiteral("true"));
    // The text "true" is not converted to a boolean. For a switch that is off by default this
    // would show as a wrong true; for one that is on, the row cannot tell the two apart.
    EXPECT_EQ(c.setting.read(m_preferences), c.expected);
    // Writing the opposite of the default proves that the stored value is what is read. It also
    // replaces the text left under the same key.
    c.setting.write(m_preferences, !c.expected);
    EXPECT_EQ(c.setting.read(m_preferences), !c.expected);
}

INSTANTIATE_TABLE(Cases, BoolDefaultTest, kBoolDefaultCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StoredSettingTest, TextsReadTheirDefaultsAndRefuseUnknownChoices)
{
    // Nothing is stored yet, so these are the built-in defaults.
    EXPECT_EQ(SettingsKeys::notificationLevels.read(m_preferences), QStringLiteral("70,90"));
    EXPECT_EQ(SettingsKeys::proxyMode.read(m_preferences), QStringLiteral("system"));
    EXPECT_EQ(SettingsKeys::resetDisplayMode.read(m_preferences), QStringLiteral("both"));
    const QStringList modes{QStringLiteral("system"), QStringLiteral("manual"),
                            QStringLiteral("none")};
    m_preferences.setString(SettingsKeys::proxyMode.name(), QStringLiteral("manual"));
    EXPECT_EQ(SettingsKeys::proxyMode.readOneOf(m_preferences, modes), QStringLiteral("manual"));
    // The comparison is case-sensitive: "Manual" is not in the list, so the read falls back to the
    // default "system" rather than to "manual".
    m_preferences.setString(SettingsKeys::proxyMode.name(), QStringLiteral("Manual"));
    EXPECT_EQ(SettingsKeys::proxyMode.readOneOf(m_preferences, modes), QStringLiteral("system"));
}

// One row type serves whole and fractional settings. The numbers are kept as doubles, which hold
// the small integers used here exactly, and an empty stored value means that nothing is written
// before the read.
struct RangeCase {
    const char* name;
    std::variant<IntSetting, DoubleSetting> setting;
    std::optional<double> stored;
    double expected;
};

// Values outside the range give the default and are not clamped to the nearest bound: a port of
// 65536 reads as 0, not 65535, and a start of 1440 reads as 540, not 1439. Both bounds belong to
// the range, so 0.5 and 3.0 are kept for the font while 0.49 and 3.01 give 1.0. A stored 0 is a
// real choice: a start at 0 stays 0 instead of turning into 540.
const RangeCase kRangeCases[] = {
    {"PortUnset", SettingsKeys::proxyPort, std::nullopt, 0},
    {"PortHighest", SettingsKeys::proxyPort, 65535, 65535},
    {"PortPastTheHighest", SettingsKeys::proxyPort, 65536, 0},
    {"PortBelowZero", SettingsKeys::proxyPort, -1, 0},
    {"StartUnset", SettingsKeys::paceStartMinutes, std::nullopt, 540},
    {"StartMidnight", SettingsKeys::paceStartMinutes, 0, 0},
    {"StartLastMinute", SettingsKeys::paceStartMinutes, 1439, 1439},
    {"StartPastTheDay", SettingsKeys::paceStartMinutes, 1440, 540},
    {"StartBeforeMidnight", SettingsKeys::paceStartMinutes, -1, 540},
    {"EndUnset", SettingsKeys::paceEndMinutes, std::nullopt, 1080},
    {"EndPastTheDay", SettingsKeys::paceEndMinutes, 1440, 1080},
    {"CeilingUnset", SettingsKeys::paceTargetCeiling, std::nullopt, 95.0},
    {"CeilingZero", SettingsKeys::paceTargetCeiling, 0.0, 0.0},
    {"CeilingFull", SettingsKeys::paceTargetCeiling, 100.0, 100.0},
    {"CeilingPastFull", SettingsKeys::paceTargetCeiling, 100.5, 95.0},
    {"CeilingBelowZero", SettingsKeys::paceTargetCeiling, -0.5, 95.0},
    {"FontUnset", SettingsKeys::popoverFontSizeMultiplier, std::nullopt, 1.0},
    {"FontSmallest", SettingsKeys::popoverFontSizeMultiplier, 0.5, 0.5},
    {"FontBelowTheSmallest", SettingsKeys::popoverFontSizeMultiplier, 0.49, 1.0},
    {"FontLargest", SettingsKeys::menuBarFontMultiplier, 3.0, 3.0},
    {"FontPastTheLargest", SettingsKeys::menuBarFontMultiplier, 3.01, 1.0},
};

class RangeTest : public StoredSettingTest, public ::quillmere::testing::TableRow<RangeCase> {};

TABLE_TEST_P(RangeTest, OutOfRangeReadsAsTheDefault)
{
    const RangeCase& c = GetParam();
    // get_if gives null when the row holds the other kind, which sends the row to the branch for
    // doubles.
    if (const auto* whole = std::get_if<IntSetting>(&c.setting)) {
        if (c.stored) {
            m_preferences.setInteger(whole->name(), static_cast<qint64>(*c.stored));
        }
        EXPECT_EQ(whole->read(m_preferences), static_cast<qint64>(c.expected));
    } else {
        const DoubleSetting& number = std::get<DoubleSetting>(c.setting);
        if (c.stored) {
            m_preferences.setDouble(number.name(), *c.stored);
        }
        // An exact comparison is right here: the value is either the one just stored or a constant
        // default, with no arithmetic between.
        EXPECT_EQ(number.read(m_preferences), c.expected);
    }
}

INSTANTIATE_TABLE(Cases, RangeTest, kRangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
