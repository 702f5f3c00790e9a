#include "app/ClaudeToolContent.h"

#include "base/Clock.h"
#include "model/AppViewModelFixture.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/TableTest.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/PopoverToolContent.h"

#include <QLabel>

#include <memory>

namespace quillmere::app::testing {
namespace {

using core::ToolID;

bool showsText(const QWidget& widget, const QString& text)
{
    const QList<QLabel*> labels = widget.findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&text](const QLabel* label) { return label->text() == text; });
}

class ClaudeToolContentTest : public AppViewModelFixture {
protected:
    ClaudeToolContentTest()
        : m_clock(base::Instant::fromSecondsSince1970(1'800'000'000))
    {
    }

    // Starts the model with one extra Claude account in ".claude-work".
    providers::secondary::SecondaryClaudeAccountVM& startWithExtraAccount()
    {
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        model().start();
        EXPECT_EQ(model().secondaryClaudeVMs().size(), 1);
        return *model().secondaryClaudeVMs().first();
    }

    std::unique_ptr<QWidget> content(bool inPinnedWindow = false)
    {
        ui::popover::ToolContentContext context;
        context.inPinnedWindow = inPinnedWindow;
        context.model = &model();
        context.preferences = &m_preferences;
        context.tool = ToolID::Claude;
        context.clock = &m_clock;
        return std::unique_ptr<QWidget>(makeClaudeToolContent(context, nullptr));
    }

    base::ManualClock m_clock;
};

TEST_F(ClaudeToolContentTest, SelectedExtraAccountGetsTheClaudeView)
{
    providers::secondary::SecondaryClaudeAccountVM& extra = startWithExtraAccount();
    model().setSelectedAccountID(ToolID::Claude, extra.id());

    ASSERT_EQ(model().selectedSecondaryClaudeVM(), &extra);
    const std::unique_ptr<QWidget> shown = content();
    ASSERT_NE(qobject_cast<ui::ClaudeUsageView*>(shown.get()), nullptr);
    // Its first refresh found no sign-in in the folder: the view offers Claude Code's sign-in.
    EXPECT_TRUE(showsText(*shown, QStringLiteral("Reconnect Claude Code")));
}

// The primary account here is no Claude view model, so its tab falls back to the plain card.
TEST_F(ClaudeToolContentTest, PrimaryStaysWithoutAnExtraSelection)
{
    startWithExtraAccount();
    for (const std::optional<QString>& selection :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("gone-account"))}) {
        model().setSelectedAccountID(ToolID::Claude, selection);
        EXPECT_EQ(model().selectedSecondaryClaudeVM(), nullptr);
        const std::unique_ptr<QWidget> shown = content();
        EXPECT_EQ(qobject_cast<ui::ClaudeUsageView*>(shown.get()), nullptr);
        EXPECT_FALSE(showsText(*shown, QStringLiteral("No data available")));
    }
}

TEST_F(ClaudeToolContentTest, ExtraAccountErrorShowsInItsView)
{
    // Signed in, so the view shows the failure rather than the reconnect state.
    m_home.write(QStringLiteral(".claude-work/.credentials.json"),
                 R"({"claudeAiOauth":{"accessToken":"work-access"}})");
    providers::secondary::SecondaryClaudeAccountVM& extra = startWithExtraAccount();
    model().setSelectedAccountID(ToolID::Claude, extra.id());
    const std::unique_ptr<QWidget> shown = content();

    extra.setErrorMessage(QStringLiteral("The usage server could not be reached."));

    EXPECT_TRUE(showsText(*shown, QStringLiteral("The usage server could not be reached.")));
}

// With no Claude account of its own on this computer, the popover shows the first extra account;
// the pinned window keeps to the main view model.
struct FirstExtraCase {
    const char* name;
    bool inPinnedWindow;
    std::optional<QString> selection;
    bool showsExtra;
};

const FirstExtraCase kFirstExtraCases[] = {
    {"PopoverWithoutASelection", false, std::nullopt, true},
    {"PopoverWithASelectionThatNamesNothing", false, QStringLiteral("gone-account"), true},
    {"PinnedWindowKeepsTheMainOne", true, std::nullopt, false},
};

class ClaudeFirstExtraTest : public ClaudeToolContentTest,
                             public ::quillmere::testing::TableRow<FirstExtraCase> {};

TABLE_TEST_P(ClaudeFirstExtraTest, ShowsTheFirstExtraAccountOnlyInThePopover)
{
    const FirstExtraCase& c = GetParam();
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    startWithExtraAccount();
    ASSERT_FALSE(model().accountDiscovery().hasPrimaryAccount(accounts::AccountKind::Claude));
    model().setSelectedAccountID(ToolID::Claude, c.selection);
    const std::unique_ptr<QWidget> shown = content(c.inPinnedWindow);
    // The main view model here is a plain provider: only the extra account has a Claude view.
    EXPECT_EQ(qobject_cast<ui::ClaudeUsageView*>(shown.get()) != nullptr, c.showsExtra);
}

INSTANTIATE_TABLE(Cases, ClaudeFirstExtraTest, kFirstExtraCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
