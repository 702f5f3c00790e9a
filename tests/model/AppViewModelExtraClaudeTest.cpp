/*
 * Checks how an extra Claude account follows the menu-bar choices made on the primary Claude view
 * model, and where it keeps to its own readings. The constructor prepares the home, the provider
 * hook and the tool sets, then turns on demo readings. The tests change state through claudeVM()
 * and read the effect back from the segments or ring groups that carry the extra account's ID.
 */
#include "AppViewModelFixture.h"
#include "core/MenuBarColumnState.h"
#include "model/MenuBarRing.h"
#include "providers/claude/ClaudeUsageViewModel.h"

namespace quillmere::app::testing {
namespace {

using core::ToolID;

// Claude is read by its own view model; the only Claude account is ".claude-work", an extra
// one that shows demo readings.
class AppViewModelExtraClaudeTest : public AppViewModelFixture {
protected:
    AppViewModelExtraClaudeTest()
    {
        // Has to be set before the first model() call below: model() builds its providers once and
        // keeps them, so a hook assigned later would change nothing. Returning null leaves a tool
        // its fake.
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != ToolID::Claude) {
                return nullptr;
            }
            providers::claude::ClaudeUsageViewModel::Environment environment;
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.keychain = &m_extraKeychain;
            environment.home = m_home.path();
            environment.hasPrimaryAccount = [] { return false; };
            environment.parseTranscripts = false;
            return std::make_unique<providers::claude::ClaudeUsageViewModel>(
                std::move(environment));
        };
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
        model().setEnabledToolIDs({ToolID::Claude});
        model().setMenuBarEnabledToolIDs({ToolID::Claude});
        model().rebuildAccounts();
        model().setUseMockSecondaryData(true);
    }

    qsizetype extraSegmentCount()
    {
        // first() needs a non-empty list, so the calling test asserts the account count
        // beforehand.
        const QString extra = model().secondaryClaudeVMs().first()->id();
        qsizetype count = 0;
        for (const core::MenuBarSegment& segment : model().menuBarSegments(false)) {
            count += segment.accountSelectionID == extra ? 1 : 0;
        }
        return count;
    }

    core::MenuBarColumnState& claudeColumns() { return model().claudeVM()->columnState(); }
};

TEST_F(AppViewModelExtraClaudeTest, ExtraAccountsFollowThePreviewedRightColumn)
{
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    // With the stored right column off, only the left one yields a segment, so the count starts at
    // 1.
    claudeColumns().setRightRaw(QString(core::MenuBarColumnState::kOff));
    EXPECT_EQ(extraSegmentCount(), 1);
    // The settings preview the weekly percent beside the session one.
    claudeColumns().setPreview(QStringLiteral("weeklyPercent"));
    EXPECT_EQ(extraSegmentCount(), 2);
    // Without a preview the stored "off" counts again, and the second segment goes away.
    claudeColumns().setPreview(std::nullopt);
    EXPECT_EQ(extraSegmentCount(), 1);
}

} // namespace
} // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

TEST_F(AppViewModelExtraClaudeTest, ExtraAccountsFiveHourRingTakesTheAccountsOwnLevel)
{
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    const providers::secondary::SecondaryClaudeAccountVM& extra =
        *model().secondaryClaudeVMs().first();
    // Its menu-bar reading speaks of the week; its five-hour ring still of the session.
    model().claudeVM()->setMenuBarLeftRaw(QStringLiteral("weeklyPercent"));
    // The return on a match keeps ADD_FAILURE() for the case where no group has the account's key;
    // otherwise a missing group would pass unnoticed.
    for (const ui::menubar::MenuBarRingGroup& group : model().menuBarRingGroups(m_clock.now())) {
        if (group.key != extra.id()) {
            continue;
        }
        ASSERT_FALSE(group.rings.isEmpty());
        EXPECT_EQ(group.rings.first().name, QStringLiteral("5-hour"));
        EXPECT_EQ(group.rings.first().danger, extra.dangerLevel());
        return;
    }
    ADD_FAILURE() << "no ring group for the extra account";
}

} // namespace
} // namespace quillmere::app::testing
