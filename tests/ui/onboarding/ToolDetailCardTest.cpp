/*
 * Checks what a tool's card says and offers for its setup status, reading, connection flags and
 * network. Rows of card states go through the static text functions and then into a built card, so
 * words and button are checked against the same row. Separate tests cover the connecting state,
 * the icon of an idle button and the setup hint of each supported tool. Cards are built straight
 * from a state value, with no model behind them.
 */
#include "ui/onboarding/ToolDetailCard.h"

#include "support/TableTest.h"
#include "ui/kit/ProgressSpinner.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;
using Action = ToolDetailCard::Action;

// The state goes in and the remaining columns are the expected answers. An action of None goes
// with an empty title, and the test also takes it to mean that the built card has no button.
struct CardCase {
    const char* name;
    ToolCardState state;
    const char* statusLine;
    const char* hint;
    Action action;
    const char* actionTitle;
};

// The defaults describe an idle card with a network. The trailing flags are all bools, so a
// swapped pair still compiles and tests another state: `{}, false, true` is a failed sign-in, `{},
// false, false, true` is offline.
ToolCardState cardState(ToolID tool, ToolSetupStatus status, std::optional<QString> live = {},
                        bool justConnected = false, bool failed = false, bool offline = false)
{
    ToolCardState state;
    state.tool = tool;
    state.status = status;
    state.liveText = std::move(live);
    state.justConnected = justConnected;
    state.connectFailed = failed;
    state.offline = offline;
    return state;
}

const char* const kFoundHint =
    "Found on this computer. Quillmere tracks it automatically, nothing to set up.";

// Rows that differ in one flag show which fact wins. A reading beats both offline and
// justConnected in the status line: offline with 42% still says "Live now: 42% in your tray".
// justConnected changes the hint even when a reading is there, and a failed sign-in replaces the
// hint but keeps the button.
const CardCase kCardCases[] = {
    {"ReadyWithReading", cardState(ToolID::Cursor, ToolSetupStatus::Ready, QStringLiteral("42%")),
     "Live now: 42% in your tray", kFoundHint, Action::None, ""},
    {"ReadyWithoutReading", cardState(ToolID::Cursor, ToolSetupStatus::Ready), "Ready to track",
     kFoundHint, Action::None, ""},
    // Offline at a first start: a ready tool waits for the network, and says so.
    {"ReadyOffline", cardState(ToolID::Claude, ToolSetupStatus::Ready, {}, false, false, true),
     "No internet connection. Check your network", kFoundHint, Action::None, ""},
    {"ReadyOfflineWithAnOlderReading",
     cardState(ToolID::Claude, ToolSetupStatus::Ready, QStringLiteral("42%"), false, false, true),
     "Live now: 42% in your tray", kFoundHint, Action::None, ""},
    {"NotSetUpOffline",
     cardState(ToolID::Cursor, ToolSetupStatus::NotSetUp, {}, false, false, true), "Not connected",
     "Open the Cursor app and sign in. Quillmere picks it up automatically.", Action::None, ""},
    {"JustConnected", cardState(ToolID::Claude, ToolSetupStatus::Ready, {}, true), "Connected",
     "Signed in. Quillmere tracks it from now on.", Action::None, ""},
    {"JustConnectedWithReading",
     cardState(ToolID::Claude, ToolSetupStatus::Ready, QStringLiteral("12%"), true),
     "Live now: 12% in your tray", "Signed in. Quillmere tracks it from now on.", Action::None, ""},
    {"GrokBotReady", cardState(ToolID::GrokBot, ToolSetupStatus::Ready), "Ready to track",
     "Grok Bot is billed on your Cursor account, so Quillmere reads it through Cursor's "
     "sign-in. Nothing to set up.",
     Action::None, ""},
    {"FoundOff", cardState(ToolID::Gemini, ToolSetupStatus::FoundOff),
     "Found on this computer, turned off",
     "Found on this computer. It starts off; turn it on if you want it tracked.", Action::TurnOn,
     "Turn On"},
    {"GrokBotFoundOff", cardState(ToolID::GrokBot, ToolSetupStatus::FoundOff),
     "Found on this computer, turned off",
     "Grok Bot is billed on your Cursor account, and Cursor is signed in here. Turn it on if "
     "you use Grok Bot.",
     Action::TurnOn, "Turn On"},
    {"ClaudeNotSetUp", cardState(ToolID::Claude, ToolSetupStatus::NotSetUp), "Not connected",
     "Sign in with your Claude account, or sign into Claude Code and Quillmere picks it up.",
     Action::Connect, "Sign in with Claude"},
    {"CodexNotSetUp", cardState(ToolID::Codex, ToolSetupStatus::NotSetUp), "Not connected",
     "Sign in with your ChatGPT account, or use the Codex CLI and Quillmere picks it up.",
     Action::Connect, "Sign in with ChatGPT"},
    {"MistralNotSetUp", cardState(ToolID::Mistral, ToolSetupStatus::NotSetUp), "Not connected",
     "Sign in with your Mistral account.", Action::Connect, "Sign in"},
    {"OpenRouterNotSetUp", cardState(ToolID::OpenRouter, ToolSetupStatus::NotSetUp),
     "Not connected", "Paste an API key from openrouter.ai/keys in Settings.", Action::OpenSettings,
     "Open in Settings"},
    {"CursorNotSetUp", cardState(ToolID::Cursor, ToolSetupStatus::NotSetUp), "Not connected",
     "Open the Cursor app and sign in. Quillmere picks it up automatically.", Action::None, ""},
    {"FailedSignIn", cardState(ToolID::Claude, ToolSetupStatus::NotSetUp, {}, false, true),
     "Not connected", "Sign-in did not finish. Try again, or connect it later from Settings.",
     Action::Connect, "Sign in with Claude"},
};

class ToolDetailCardTest : public ::quillmere::testing::TableTest<CardCase> {};

TABLE_TEST_P(ToolDetailCardTest, SaysWhereTheToolStandsAndOffersItsAction)
{
    const CardCase& c = GetParam();
    EXPECT_EQ(ToolDetailCard::statusLine(c.state), QString::fromUtf8(c.statusLine));
    EXPECT_EQ(ToolDetailCard::hint(c.state), QString::fromUtf8(c.hint));
    EXPECT_EQ(ToolDetailCard::action(c.state), c.action);
    EXPECT_EQ(ToolDetailCard::actionTitle(c.state), QString::fromUtf8(c.actionTitle));
    // The static functions need no widget, so the card is built to check that its button exists
    // exactly when there is an action. Callers have to expect a null actionButton().
    const ToolDetailCard card(c.state);
    EXPECT_EQ(card.actionButton() != nullptr, c.action != Action::None);
}

// The row's name becomes part of the test's name, so names must be unique within a table and hold
// no spaces or punctuation.
INSTANTIATE_TABLE(Cases, ToolDetailCardTest, kCardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolDetailCardConnectTest, AConnectingCardSaysSoWithATurningIndicatorAndWaits)
{
    ToolCardState state = cardState(ToolID::Codex, ToolSetupStatus::NotSetUp);
    // Set by hand because cardState() has no parameter for it. The button stays in place but
    // disabled, so clicks do nothing while the browser opens.
    state.isConnecting = true;
    const ToolDetailCard card(state);
    ASSERT_NE(card.actionButton(), nullptr);
    EXPECT_EQ(card.actionButton()->text(), QStringLiteral("Opening browser…"));
    EXPECT_FALSE(card.actionButton()->isEnabled());
    // The spinner is looked up as a child object and the icon as a picture on the button, since
    // one could exist without the other.
    EXPECT_NE(card.actionButton()->findChild<kit::SpinnerIcon*>(), nullptr);
    EXPECT_FALSE(card.actionButton()->icon().isNull());
}

TEST(ToolDetailCardConnectTest, OnlyAnIdleSignInButtonShowsTheBrowserSymbol)
{
    struct Case {
        ToolSetupStatus status;
        bool hasIcon;
    };
    // While connecting the icon is the turning indicator instead (above).
    for (const Case& c :
         {Case{ToolSetupStatus::NotSetUp, true}, Case{ToolSetupStatus::FoundOff, false}}) {
        // Both states give Claude a button, so the icon is the whole difference: NotSetUp has one,
        // FoundOff has none.
        const ToolDetailCard card(cardState(ToolID::Claude, c.status));
        ASSERT_NE(card.actionButton(), nullptr);
        EXPECT_EQ(!card.actionButton()->icon().isNull(), c.hasIcon) << static_cast<int>(c.status);
    }
}

TEST(ToolDetailCardHintTest, EveryToolHasASetUpHint)
{
    // Looping over the supported tools makes a newly added tool without a hint fail here, though
    // no row above names it.
    for (const ToolID tool : core::supportedToolIDs()) {
        EXPECT_FALSE(ToolDetailCard::toolSetupHint(tool).isEmpty())
            << core::toRaw(tool).toStdString();
    }
}

} // namespace
} // namespace quillmere::ui::onboarding
