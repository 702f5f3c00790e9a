/*
 * Checks what the model hands to a compact menu bar display: the combined reading of a tool's
 * usage windows and the stored choice for the right column. Readings are drawn from a callback
 * that the test installs, which is asked for a tool and an optional account and may answer with
 * nothing. Times are measured against one fixed instant, so the results do not depend on the
 * clock. The column test stores preferences first and then applies a synced change to the running
 * model.
 */
#include "AppViewModelFixture.h"
#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "model/ComboReading.h"
#include "support/TableTest.h"
#include "sync/OtherMacAccounts.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::app::testing {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;
using ui::menubar::ComboReading;

const base::Instant kUltraCompactNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Uses the label as the id as well and places the reset one hour after the fixed instant, so a
// window built here has not yet been reset.
widgets::WidgetUsageWindow window(const char* label, double used)
{
    widgets::WidgetUsageWindow result;
    result.id = QString::fromUtf8(label);
    result.label = QString::fromUtf8(label);
    result.usedPercent = used;
    result.resetAt = kUltraCompactNow + 3600;
    return result;
}

// hasSource false installs no callback at all, while windows without a value means that a callback
// exists but has no answer. An empty list is a third input. The three give no reading, which a
// missing description expresses.
struct ComboCase {
    const char* name;
    bool hasSource;
    std::optional<QList<widgets::WidgetUsageWindow>> windows;
    std::optional<QString> description;
};

// The text states what is left, not what is used: 25 used gives 75% left and 50 used gives 50%
// left. The first window's label "5h" is spelled out, while the second keeps its label.
const ComboCase kComboCases[] = {
    {"NoSourceNoReading", false, std::nullopt, std::nullopt},
    {"NoWindowsNoReading", true, std::nullopt, std::nullopt},
    {"EmptyWindowsNoReading", true, QList<widgets::WidgetUsageWindow>{}, std::nullopt},
    {"WindowsReadUnderTheToolsName", true,
     QList<widgets::WidgetUsageWindow>{window("5h", 25), window("Week", 50)},
     QStringLiteral("Gemini \u00B7 75% left of 5 hours \u00B7 Week 50% left")},
};

class AppViewModelComboReadingTest : public AppViewModelFixture,
                                     public ::quillmere::testing::TableRow<ComboCase> {};

TABLE_TEST_P(AppViewModelComboReadingTest, ReadsTheAccountsWindows)
{
    const ComboCase& c = GetParam();
    if (c.hasSource) {
        model().setUsageWindowSource([&c](ToolID tool, const std::optional<QString>& account)
                                         -> std::optional<QList<widgets::WidgetUsageWindow>> {
            // Answers only for Gemini without an account, so the row that expects text fails if
            // the model asks for anything else.
            if (tool != ToolID::Gemini || account) {
                return std::nullopt;
            }
            return c.windows;
        });
    }
    const auto combo = model().comboReading(ToolID::Gemini, std::nullopt,
                                            MenuBarDangerLevel::Normal, kUltraCompactNow);
    // Ends the test when only one side has a value, so the description can be dereferenced below
    // whenever there is a reading.
    ASSERT_EQ(combo.has_value(), c.description.has_value());
    if (combo) {
        EXPECT_EQ(combo->description, *c.description);
        EXPECT_EQ(combo->reading.tone, ComboReading::Tone::Good);
    }
}

INSTANTIATE_TABLE(Cases, AppViewModelComboReadingTest, kComboCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The combined reading reads the windows this computer publishes for the tool or one of its
// extra accounts; an account seen on another computer has none here.
class AppViewModelOtherComputerComboTest : public AppViewModelFixture {};

// The remote account carries windows of its own, yet they must not produce a reading. Only the
// callback counts, and it answers nothing for a named account.
TEST_F(AppViewModelOtherComputerComboTest, AnOtherComputersAccountHasNoCombinedReading)
{
    sync::OtherMacAccounts::Account studio;
    studio.id = QStringLiteral("remote:studio");
    studio.tool.toolID = QStringLiteral("claude");
    studio.tool.displayName = QStringLiteral("Claude");
    studio.tool.windows = QList<widgets::WidgetUsageWindow>{window("5h", 25), window("Week", 50)};
    studio.macName = QStringLiteral("Studio");
    studio.measuredAt = kUltraCompactNow - 60;
    studio.isConnected = true;
    m_otherMacs.setAccounts({studio}, kUltraCompactNow);
    model().setEnabledToolIDs({ToolID::Claude});
    model().setUsageWindowSource([](ToolID, const std::optional<QString>& account)
                                     -> std::optional<QList<widgets::WidgetUsageWindow>> {
        if (account) {
            return std::nullopt;
        }
        return QList<widgets::WidgetUsageWindow>{window("5h", 10)};
    });
    // Proves that the model knows the remote account, so the missing reading below is not caused
    // by an account that failed to register.
    ASSERT_EQ(model().otherMacAccounts(ToolID::Claude).size(), 1);

    EXPECT_FALSE(model().comboReading(ToolID::Claude, QStringLiteral("remote:studio"),
                                      MenuBarDangerLevel::Normal, kUltraCompactNow));
    // The same tool without an account does have a reading, which shows that the callback is
    // installed and works.
    EXPECT_TRUE(model().comboReading(ToolID::Claude, std::nullopt, MenuBarDangerLevel::Normal,
                                     kUltraCompactNow));
}

class AppViewModelMeterColumnsTest : public AppViewModelFixture {};

TEST_F(AppViewModelMeterColumnsTest, SnapshotToolsKeepTheirRightColumnChoice)
{
    // Stored before the first call of model(), so the Kimi state is expected to start with it.
    m_preferences.setString(QStringLiteral("QM.kimi.menuBar.right"), QStringLiteral("weekly"));
    const auto& states = model().meterColumnStates();
    // The exact count changes when a tool gains or loses a column state, and has to be updated
    // with it. Claude and TypeSafe have none.
    EXPECT_EQ(states.size(), 18);
    EXPECT_FALSE(states.contains(ToolID::TypeSafe));
    EXPECT_FALSE(states.contains(ToolID::Claude));
    // value() on a missing key would give a null pointer, so the key is asserted before it is
    // dereferenced.
    ASSERT_TRUE(states.contains(ToolID::Kimi));
    EXPECT_EQ(states.value(ToolID::Kimi)->rightRaw(), QStringLiteral("weekly"));
    // Nothing is stored for Grok, and its right column then reads as "off".
    EXPECT_EQ(states.value(ToolID::Grok)->rightRaw(), QStringLiteral("off"));

    m_preferences.setString(QStringLiteral("QM.grok.menuBar.right"), QStringLiteral("daily"));
    // Names the changed key so that the model reads it again. The new value is visible through the
    // states fetched earlier, so a holder of them need not fetch them anew.
    model().applySyncedToolSettings({QStringLiteral("QM.grok.menuBar.right")});
    EXPECT_EQ(states.value(ToolID::Grok)->rightRaw(), QStringLiteral("daily"));
}

} // namespace
} // namespace quillmere::app::testing
