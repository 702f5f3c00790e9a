/*
 * Checks the helpers behind a companion card's texts: how usage turns into a projection with its
 * flags, which colours have a name, whose tokens a scope label says are counted, and how figures
 * are rounded. Each group works the same way: a case struct shapes the rows of a constant table,
 * INSTANTIATE_TABLE hands the rows to the fixture, and one test body compares the helper's result
 * with its row. The forecast group also keeps a preferences file in a temporary directory, as the
 * wording of its line depends on a setting.
 */
#include "base/Preferences.h"
#include "core/UsagePace.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "support/TableTest.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets {
namespace {

namespace Cards = publisher::CompanionCards;
using core::UsagePace;
using core::UsagePaceOutlook;
namespace TokenSync = providers::claude::ClaudeTokenSync;

template <typename Case>
std::string textsCaseName(const ::testing::TestParamInfo<Case>& param)
{
    // GoogleTest appends this to the test's name, so within one table the names must be unique and
    // hold nothing but letters, digits and underscores.
    return std::string(param.param.name);
}

// cardForecast: the pending line, the projection and the two flags.

const QString kPending = QStringLiteral("Forecast starts once 10% through the window");

struct ForecastCase {
    const char* name;
    double used;
    double elapsed;
    // Set when the pace carries an outlook; the projection then comes from this value instead of
    // used divided by the elapsed share.
    std::optional<double> outlookEnd;
    std::optional<QString> pendingLine;
    std::optional<double> projected;
    bool willExceed;
    bool isUnder;
    bool hasLine;
};

// The last two rows show that an outlook wins over the straight line. 50 used at 40 elapsed would
// run to 125, yet the outlook of 45 applies and is lifted to the 50 already used. 20 used at 5
// elapsed projects to 110 with no pending line, though ten percent has not passed.
const ForecastCase kForecastCases[] = {
    {"EarlyWaitsForTenPercent", 2.0, 4.0, std::nullopt, kPending, std::nullopt, false, false,
     false},
    {"NothingElapsedHasNoPendingLine", 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt, false,
     false, false},
    {"TenPercentUnusedProjectsZero", 0.0, 10.0, std::nullopt, std::nullopt, 0.0, false, true, true},
    // 30 used at 50 elapsed runs to 60: moderate.
    {"OnPaceIsUnder", 30.0, 50.0, std::nullopt, std::nullopt, 60.0, false, true, true},
    // 40 at 50 runs to 80: high, neither flag.
    {"HighIsNeither", 40.0, 50.0, std::nullopt, std::nullopt, 80.0, false, false, true},
    // 60 at 50 runs to 120.
    {"AheadWillExceed", 60.0, 50.0, std::nullopt, std::nullopt, 120.0, true, false, true},
    {"AtTheLimitSaysNothing", 100.0, 4.0, std::nullopt, std::nullopt, std::nullopt, false, false,
     false},
    {"OutlookBelowUsedProjectsUsed", 50.0, 40.0, 45.0, std::nullopt, 50.0, false, true, true},
    {"OutlookNeedsNoTenPercent", 20.0, 5.0, 110.0, std::nullopt, 110.0, true, false, true},
};

class CardForecastTest : public ::quillmere::testing::TableTest<ForecastCase> {
protected:
    // Must be declared before m_preferences, which builds its path from it; members are
    // initialised in order of declaration.
    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
};

TABLE_TEST_P(CardForecastTest, ProjectsAndFlagsByThePace)
{
    const ForecastCase& c = GetParam();
    UsagePace pace;
    pace.usedPercent = c.used;
    pace.elapsedPercent = c.elapsed;
    pace.timeUntilReset = 3600.0;
    if (c.outlookEnd) {
        // The two values after the end lie five points either side of it; the rest are the same
        // for every row with an outlook.
        pace.outlook = UsagePaceOutlook{
            *c.outlookEnd, *c.outlookEnd - 5.0, *c.outlookEnd + 5.0, std::nullopt, 4, 0};
    }
    const WidgetCardForecast forecast = Cards::cardForecast(m_preferences, pace);
    EXPECT_EQ(forecast.pendingLine, c.pendingLine);
    // Compared exactly, with no tolerance, so a new row needs a projection that floating point
    // reproduces to the last bit.
    EXPECT_EQ(forecast.projectedPercent, c.projected);
    EXPECT_EQ(forecast.willExceed, c.willExceed);
    EXPECT_EQ(forecast.isUnder, c.isUnder);
    EXPECT_EQ(forecast.line.has_value(), c.hasLine);
    EXPECT_EQ(forecast.elapsedPercent, c.elapsed);
}

INSTANTIATE_TABLE(Table, CardForecastTest, kForecastCases, textsCaseName<ForecastCase>);

TEST_F(CardForecastTest, TheLineFollowsTheRemainingChoice)
{
    UsagePace pace;
    pace.usedPercent = 30.0;
    pace.elapsedPercent = 50.0;
    pace.timeUntilReset = 3600.0;
    const std::optional<QString> used = Cards::cardForecast(m_preferences, pace).line;
    // Must stand between the two forecasts: the first relies on the setting being unset in a fresh
    // file, the second on it being on.
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    const std::optional<QString> remaining = Cards::cardForecast(m_preferences, pace).line;
    EXPECT_EQ(used, pace.forecastText(false));
    EXPECT_EQ(remaining, pace.forecastText(true));
    // Without this the test would also pass if both wordings were the same and the setting had no
    // effect.
    EXPECT_NE(used, remaining);
}

// colorName.

struct ColorCase {
    const char* name;
    QColor color;
    std::optional<QString> expected;
};

// A name needs all channels to match, alpha included: the translucent row has the same red, green
// and blue as Green, but alpha 128 instead of the default 255, and gets no name.
const ColorCase kColorCases[] = {
    {"Green", QColor(52, 199, 89), QStringLiteral("green")},
    {"Orange", QColor(255, 149, 0), QStringLiteral("orange")},
    {"Red", QColor(255, 59, 48), QStringLiteral("red")},
    {"Gray", QColor(142, 142, 147), QStringLiteral("gray")},
    {"DarkModeGreenIsNotStandard", QColor(48, 209, 88), std::nullopt},
    {"TranslucentGreenIsNotStandard", QColor(52, 199, 89, 128), std::nullopt},
    {"Black", QColor(0, 0, 0), std::nullopt},
};

class ColorNameTest : public ::quillmere::testing::TableTest<ColorCase> {};

TABLE_TEST_P(ColorNameTest, NamesOnlyTheStandardColours)
{
    EXPECT_EQ(Cards::colorName(GetParam().color), GetParam().expected);
}

INSTANTIATE_TABLE(Table, ColorNameTest, kColorCases, textsCaseName<ColorCase>);

// deviceScopeLabel.

TokenSync::RemoteDevice remoteDevice(const char* id, const char* label)
{
    TokenSync::RemoteDevice device;
    device.machineID = QString::fromUtf8(id);
    device.label = QString::fromUtf8(label);
    return device;
}

struct ScopeCase {
    const char* name;
    TokenSync::Scope scope;
    bool withDevices;
    const char* label;
};

// A device scope is looked up by machine ID. m-2 is found and shortened from "Zed's Studio" to
// "Studio"; m-9 is not in the list, and with an empty list m-2 is not found either, so both read
// as all computers.
const ScopeCase kScopeCases[] = {
    {"AllComputers", TokenSync::Scope::allMacs(), true, "All computers"},
    {"ThisComputer", TokenSync::Scope::thisMac(), true, "This computer"},
    {"ADeviceByItsShortName", TokenSync::Scope::device(QStringLiteral("m-2")), true, "Studio"},
    {"AGoneDeviceCountsAll", TokenSync::Scope::device(QStringLiteral("m-9")), true,
     "All computers"},
    {"NoDevicesAtAll", TokenSync::Scope::device(QStringLiteral("m-2")), false, "All computers"},
};

class DeviceScopeLabelTest : public ::quillmere::testing::TableTest<ScopeCase> {};

TABLE_TEST_P(DeviceScopeLabelTest, NamesWhoseTokensCount)
{
    Cards::RemoteDevices devices;
    if (GetParam().withDevices) {
        devices = {remoteDevice("m-1", "Ann's Laptop"), remoteDevice("m-2", "Zed's Studio")};
    }
    EXPECT_EQ(Cards::deviceScopeLabel(GetParam().scope, devices),
              QString::fromUtf8(GetParam().label));
}

INSTANTIATE_TABLE(Table, DeviceScopeLabelTest, kScopeCases, textsCaseName<ScopeCase>);

// rounded.

struct RoundCase {
    const char* name;
    double value;
    int decimals;
    double expected;
};

const RoundCase kRoundCases[] = {
    {"DownToOneDecimal", 12.345, 1, 12.3}, {"HalfUpAwayFromZero", 12.25, 1, 12.3},
    {"HalfNotToEven", 12.35, 1, 12.4},     {"NegativeHalfAway", -12.25, 1, -12.3},
    {"TwoDecimals", 0.456, 2, 0.46},       {"WholeStaysWhole", 150.0, 1, 150.0},
};

class RoundedTest : public ::quillmere::testing::TableTest<RoundCase> {};

TABLE_TEST_P(RoundedTest, RoundsHalvesAwayFromZero)
{
    // Decimals such as 12.3 have no exact binary form, so this comparison allows a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(Cards::rounded(GetParam().value, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TABLE(Table, RoundedTest, kRoundCases, textsCaseName<RoundCase>);

} // namespace
} // namespace quillmere::widgets
