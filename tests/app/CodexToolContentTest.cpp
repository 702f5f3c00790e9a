#include "app/CodexToolContent.h"

#include "base/Clock.h"
#include "core/PopoverCard.h"
#include "model/AppViewModelFixture.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TableTest.h"
#include "ui/popover/CodexUsageView.h"
#include "ui/popover/PopoverToolContent.h"

#include <QDir>

#include <memory>
#include <optional>
#include <string>

namespace quillmere::app::testing {
namespace {

using core::ToolID;

class CodexToolContentTest : public AppViewModelFixture {
protected:
    CodexToolContentTest()
        : m_clock(base::Instant::fromSecondsSince1970(1'800'000'000))
    {
    }

    // Starts the model with one extra Codex home, ".codex-work"; `primaryHere` false leaves
    // this computer's own Codex home out.
    providers::secondary::SecondaryCodexAccountVM& startWithExtraAccount(bool primaryHere)
    {
        QDir().mkpath(m_home.file(QStringLiteral(".codex-work/sessions")));
        m_accountPreferences.setPrimaryUntracked(!primaryHere, accounts::AccountKind::Codex);
        model().start();
        EXPECT_EQ(model().secondaryCodexVMs().size(), 1);
        return *model().secondaryCodexVMs().first();
    }

    std::unique_ptr<QWidget> content(bool inPinnedWindow)
    {
        ui::popover::ToolContentContext context;
        context.model = &model();
        context.preferences = &m_preferences;
        context.tool = ToolID::Codex;
        context.inPinnedWindow = inPinnedWindow;
        context.clock = &m_clock;
        return std::unique_ptr<QWidget>(makeCodexToolContent(context, nullptr));
    }

    base::ManualClock m_clock;
};

enum class Selection { None, TheExtra, Gone };

struct AccountCase {
    const char* name;
    bool primaryHere;
    Selection selection;
    bool inPinnedWindow;
    bool showsExtra; // else the main view model's plain card (it is no Codex view model here)
};

const AccountCase kAccountCases[] = {
    {"SelectedExtraAccount", true, Selection::TheExtra, false, true},
    {"PrimaryWithoutASelection", true, Selection::None, false, false},
    {"SelectionThatNamesNothingFallsBackToThePrimary", true, Selection::Gone, false, false},
    {"NoPrimaryHereShowsTheFirstExtra", false, Selection::None, false, true},
    {"NoPrimaryAndASelectionThatNamesNothing", false, Selection::Gone, false, true},
    {"PinnedWindowWithoutAPrimaryKeepsTheMainOne", false, Selection::None, true, false},
    {"PinnedWindowShowsTheSelectedExtra", true, Selection::TheExtra, true, true},
};

class CodexAccountChoiceTest : public CodexToolContentTest,
                               public ::quillmere::testing::TableRow<AccountCase> {};

TABLE_TEST_P(CodexAccountChoiceTest, ChoosesTheAccountsView)
{
    const AccountCase& c = GetParam();
    providers::secondary::SecondaryCodexAccountVM& extra = startWithExtraAccount(c.primaryHere);
    switch (c.selection) {
    case Selection::None:
        model().setSelectedAccountID(ToolID::Codex, std::nullopt);
        break;
    case Selection::TheExtra:
        model().setSelectedAccountID(ToolID::Codex, extra.id());
        break;
    case Selection::Gone:
        model().setSelectedAccountID(ToolID::Codex, QStringLiteral("gone-account"));
        break;
    }
    const std::unique_ptr<QWidget> shown = content(c.inPinnedWindow);
    EXPECT_EQ(qobject_cast<ui::popover::CodexUsageView*>(shown.get()) != nullptr, c.showsExtra);
}

INSTANTIATE_TABLE(Cases, CodexAccountChoiceTest, kAccountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The popover's Codex views share the banked-resets switch; the pinned window's offer none, so
// turning the card on or off there changes no setting.
struct SwitchCase {
    const char* name;
    bool inPinnedWindow;
    std::optional<bool> stored;
};

const SwitchCase kSwitchCases[] = {
    {"PopoverWritesTheSharedSetting", false, false},
    {"PinnedWindowOffersNoSwitch", true, std::nullopt},
};

class CodexSwitchTest : public CodexToolContentTest,
                        public ::quillmere::testing::TableRow<SwitchCase> {};

TABLE_TEST_P(CodexSwitchTest, BankedResetsCardSwitch)
{
    const SwitchCase& c = GetParam();
    providers::secondary::SecondaryCodexAccountVM& extra = startWithExtraAccount(true);
    model().setSelectedAccountID(ToolID::Codex, extra.id());
    const std::unique_ptr<QWidget> shown = content(c.inPinnedWindow);
    auto* view = qobject_cast<ui::popover::CodexUsageView*>(shown.get());
    ASSERT_NE(view, nullptr);
    bool found = false;
    for (const core::PopoverCard& card : view->cards()) {
        if (card.ownSwitch) {
            card.ownSwitch->set(false);
            found = true;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.codex.showBankedResets")), c.stored);
}

INSTANTIATE_TABLE(Cases, CodexSwitchTest, kSwitchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
