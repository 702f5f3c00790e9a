#include "AppViewModelFixture.h"
#include "accounts/AccountTagColor.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/TableTest.h"

#include <QSignalSpy>
#include <QUrl>

namespace quillmere::app::testing {
namespace {

using core::ToolID;

// Marks the expected selection of the extra account in ".claude-work".
const char* const kWorkAccount = "<work>";

struct UrlCase {
    const char* name;
    const char* url;
    bool opensPopover;
    std::optional<ToolID> tool; // none: nothing selected, the overview stays
    // Three outcomes: none means the Claude entry is removed, "old" means it was left as the test
    // set it, and kWorkAccount stands for an id known only at run time.
    std::optional<const char*> claudeSelection;
};

// The part after the colon is a bare folder name without its leading dot: "claude-work" finds
// ".claude-work". Anything that matches no extra account still selects Claude but clears the
// account. In the row with encoded slashes the path is split after decoding, so its last component
// is ".claude-work", which is no tool, and nothing changes.
const UrlCase kUrlCases[] = {
    {"FolderOfAnExtraAccount", "quillmere://tool/claude:claude-work", true, ToolID::Claude,
     kWorkAccount},
    {"PercentEncodedColon", "quillmere://tool/claude%3Aclaude-work", true, ToolID::Claude,
     kWorkAccount},
    {"DotsBelongToTheFolderOnly", "quillmere://tool/claude:claude-work.", true, ToolID::Claude,
     std::nullopt},
    {"EmptyAccountPicksThePrimary", "quillmere://tool/claude:", true, ToolID::Claude, std::nullopt},
    {"CombinedViewIsNoFolder", "quillmere://tool/claude:__qm_all_claude__", true, ToolID::Claude,
     std::nullopt},
    {"EncodedSlashesSplitThePath", "quillmere://tool/claude:..%2F..%2F.claude-work", true,
     std::nullopt, "old"},
    {"FolderPathIsNoFolderName", "quillmere://tool/claude:~%5C.claude-work", true, ToolID::Claude,
     std::nullopt},
    {"TrailingSlash", "quillmere://tool/codex/", true, ToolID::Codex, "old"},
    {"LastComponentCounts", "quillmere://tool/a/b/codex", true, ToolID::Codex, "old"},
    {"DisabledToolIsStillSelected", "quillmere://tool/grok", true, ToolID::Grok, "old"},
    {"UnknownTool", "quillmere://tool/unknown", true, std::nullopt, "old"},
    {"ToolIsCaseSensitive", "quillmere://tool/Claude", true, std::nullopt, "old"},
    {"NoComponent", "quillmere://tool/", true, std::nullopt, "old"},
    {"NoPath", "quillmere://tool", true, std::nullopt, "old"},
    {"Open", "quillmere://open", true, std::nullopt, "old"},
    {"OtherScheme", "https://tool/claude", false, std::nullopt, "old"},
    {"NoScheme", "tool/claude", false, std::nullopt, "old"},
};

class AppViewModelUrlTest : public AppViewModelFixture,
                            public ::quillmere::testing::TableRow<UrlCase> {};

TABLE_TEST_P(AppViewModelUrlTest, SelectsAndOpensAsTheAddressSays)
{
    const UrlCase& c = GetParam();
    // Written before start(), otherwise the extra account is not there for the rows that expect
    // it.
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    // No row names Gemini, so finding it selected afterwards proves that the address chose no
    // tool.
    model().setSelectedToolID(ToolID::Gemini);
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("old"));
    model().setHomeSelected(true);
    QSignalSpy popover(&model(), &AppViewModel::popoverRequested);

    model().handleURL(QUrl(QString::fromUtf8(c.url)));

    EXPECT_EQ(popover.count(), c.opensPopover ? 1 : 0);
    // Choosing a tool leaves the overview. An address without a usable tool keeps it, even when
    // the popover opens.
    EXPECT_EQ(model().isHomeSelected(), !c.tool.has_value());
    EXPECT_EQ(model().selectedToolID(), c.tool.value_or(ToolID::Gemini));
    std::optional<QString> expected;
    // The marker is swapped for the id of the one extra account, which the size check above
    // guarantees to exist.
    if (c.claudeSelection) {
        expected = QString::fromUtf8(*c.claudeSelection) == QLatin1StringView(kWorkAccount)
                       ? model().secondaryClaudeVMs().first()->id()
                       : QString::fromUtf8(*c.claudeSelection);
    }
    // Asks contains() first, because value() alone would give an empty string both for a missing
    // entry and for a stored empty one.
    const auto& selections = model().selectedAccountID();
    EXPECT_EQ(selections.contains(ToolID::Claude)
                  ? std::optional<QString>(selections.value(ToolID::Claude))
                  : std::nullopt,
              expected);
}

INSTANTIATE_TABLE(Cases, AppViewModelUrlTest, kUrlCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

using AppViewModelSelectionTest = AppViewModelFixture;

// select() refuses Grok, which is off by default, and leaves Claude in place. The address route
// differs: the DisabledToolIsStillSelected row expects Grok to be selected.
TEST_F(AppViewModelSelectionTest, SelectIgnoresADisabledTool)
{
    model().setSelectedToolID(ToolID::Claude);
    model().select(ToolID::Grok, std::nullopt);
    EXPECT_EQ(model().selectedToolID(), ToolID::Claude);
    model().select(ToolID::Codex, QStringLiteral("x"));
    EXPECT_EQ(model().selectedToolID(), ToolID::Codex);
    EXPECT_EQ(model().selectedAccountID().value(ToolID::Codex), QStringLiteral("x"));
}

// Gemini's tint is stored under the tool's own key. Blue is tagged on the selected id only to show
// that this id is not consulted.
TEST_F(AppViewModelSelectionTest, TintOfAToolWithoutAccountsIgnoresTheSelection)
{
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Red, QStringLiteral("tool:gemini"));
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Blue, QStringLiteral("x"));
    model().setSelectedAccountID(ToolID::Gemini, QStringLiteral("x"));
    EXPECT_EQ(model().selectedAccountTint(ToolID::Gemini), accounts::AccountTagColor::Red);
}

// The combined view's id belongs to no single account, so the tint comes from the primary account:
// Green here, although the selection is a different string.
TEST_F(AppViewModelSelectionTest, CombinedClaudeViewTakesThePrimaryTint)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    model().start();
    const QString primary = accounts::primaryID(accounts::AccountKind::Claude);
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Green, primary);
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("__qm_all_claude__"));
    EXPECT_EQ(model().selectedAccountTint(ToolID::Claude), accounts::AccountTagColor::Green);
}

// Claude gives a null pointer, so callers have to check the result before using it.
TEST_F(AppViewModelSelectionTest, OnlyGenericToolsHaveASimpleViewModel)
{
    EXPECT_EQ(model().simpleProviderViewModel(ToolID::Claude), nullptr);
}

} // namespace
} // namespace quillmere::app::testing
