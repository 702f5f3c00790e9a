/*
 * Checks the provider pane as a whole: when its rows or its hint show, how status and plan are
 * worded, which fields and pickers a tool offers, and how panes look when drawn. Most tests put a
 * fake service behind a tool with realTool(), fetch, and then read a pane, a header row, a
 * settings content or the functions providerConnectionStatus() and providerPlanBadge(). Tests of
 * live changes swap the fake's outcomes and fetch again while the widget stays. The render tests
 * move the view into a window of their own and write PNG files.
 */
#include "ui/settings/providers/ProviderPane.h"

#include "ProviderPaneFixture.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/APIKeyring.h"
#include "providers/musecode/MuseCodeService.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/Capsule.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/settings/providers/APIKeyField.h"
#include "ui/settings/providers/GrokBotConnectField.h"
#include "ui/settings/providers/ProviderConnectionStatus.h"
#include "ui/settings/providers/ProviderKeyAccountsField.h"
#include "ui/settings/providers/ProviderSettingsContent.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ProviderConnectionState;
using core::ToolID;
using Dot = ProviderConnectionStatus::Dot;
using testing::PaneEnvironmentVariable;
using testing::paneMeter;
using testing::ProviderPaneFixture;

TEST_F(ProviderPaneFixture, AToolThatIsOffShowsTheHintAndOnlyItsHeader)
{
    enable(ToolID::Kimi, false);
    const std::unique_ptr<ProviderPaneView> shown = pane(ToolID::Kimi);
    // isHidden() reports whether the widget itself was hidden, so it gives a useful answer
    // although this pane is never put on show. isVisible() would be false either way.
    EXPECT_FALSE(shown->hint()->isHidden());
    EXPECT_EQ(ProviderPaneView::offHint(ToolID::Kimi),
              QStringLiteral("Turn on Kimi to connect it and see its settings."));
    // For a tool that is off the rows don't exist at all; they are not merely hidden. Callers of
    // rows() have to expect null.
    EXPECT_EQ(shown->rows(), nullptr);
}

// The same pane goes from off to on through its own switch, and back to off through the model.
// Both ways must leave either the rows or the hint, not both.
TEST_F(ProviderPaneFixture, TheSwitchTurnsTheToolOnAndTheRowsFollowWithoutLeavingThePane)
{
    // A transient state without a reading is enough for the rows to appear: they depend on the
    // tool being on, not on its having data.
    realTool(ToolID::Devin, {std::nullopt, ProviderConnectionState::transient(QString()), false});
    enable(ToolID::Devin, false);
    const std::unique_ptr<ProviderPaneView> shown = pane(ToolID::Devin);
    shown->header().toolSwitch()->click();
    settle();
    EXPECT_TRUE(model().enabledToolIDs().contains(ToolID::Devin));
    EXPECT_TRUE(shown->hint()->isHidden());
    ASSERT_NE(shown->rows(), nullptr);
    EXPECT_NE(shown->rows()->findChild<ProviderSettingsContent*>(), nullptr);

    enable(ToolID::Devin, false);
    EXPECT_EQ(shown->rows(), nullptr);
    EXPECT_FALSE(shown->hint()->isHidden());
}

// The switch's change moves the rows in and out with ease-in-out over 0.22 s; a change of the
// enabled set from anywhere else shows at once.
TEST_F(ProviderPaneFixture, TheSwitchFoldsTheRowsInAndOutWithItsAnimation)
{
    realTool(ToolID::Devin, {std::nullopt, ProviderConnectionState::transient(QString()), false});
    enable(ToolID::Devin, false);
    const std::unique_ptr<ProviderPaneView> shown = pane(ToolID::Devin);
    shown->show();
    settle();
    EXPECT_EQ(ProviderHeaderRow::switchAnimation().milliseconds, 220);
    // Half-way along, the designers' ease-in-out is half-way too; at a quarter it lags behind.
    EXPECT_NEAR(ProviderHeaderRow::switchAnimation().curve.valueForProgress(0.5), 0.5, 0.001);
    // The quarter point is what tells the curves apart, since a symmetric curve gives 0.5 at the
    // middle. A straight line would give 0.25 here and a quadratic ease-in-out 2 × 0.25² = 0.125,
    // which is 0.0041 away from 0.1291 and so outside the tolerance of 0.001.
    EXPECT_NEAR(ProviderHeaderRow::switchAnimation().curve.valueForProgress(0.25), 0.1291, 0.001);

    shown->header().toolSwitch()->click();
    // Checked with no settle() after the click, so the fold is caught while it runs. The new rows
    // exist from its start and are revealed by it, not created at its end.
    ASSERT_NE(shown->rows(), nullptr);
    EXPECT_TRUE(shown->isFolding());
    const auto* fold = shown->findChild<QVariantAnimation*>(QStringLiteral("providerPaneFold"));
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->duration(), 220);
    EXPECT_EQ(fold->easingCurve(), ProviderHeaderRow::switchAnimation().curve);
    // Sets each animation to its last moment, which also ends it, so the test doesn't depend on
    // real time. All animations below the pane are moved on, not only the fold found by name.
    for (QVariantAnimation* running : shown->findChildren<QVariantAnimation*>()) {
        running->setCurrentTime(running->duration());
    }
    settle();
    EXPECT_FALSE(shown->isFolding());
    EXPECT_TRUE(shown->hint()->isHidden());

    shown->header().toolSwitch()->click();
    // rows() stands for the current rows only. It is null as soon as the switch goes off, even
    // though the old rows are still on screen until the fold ends.
    EXPECT_EQ(shown->rows(), nullptr);
    EXPECT_TRUE(shown->isFolding()); // the old rows shrink away
    for (QVariantAnimation* running : shown->findChildren<QVariantAnimation*>()) {
        running->setCurrentTime(running->duration());
    }
    settle();
    EXPECT_FALSE(shown->hint()->isHidden());

    // This change comes from the model and not from the switch, so the rows are in place with no
    // fold under way.
    enable(ToolID::Devin, true);
    EXPECT_FALSE(shown->isFolding());
    EXPECT_NE(shown->rows(), nullptr);
}

struct SnapshotStatusCase {
    const char* name;
    ToolID tool;
    ProviderConnectionState state;
    bool withReading;
    bool configured;
    // Passed on as the last argument of providerConnectionStatus(), where it decides whether a
    // plain Connected may be shown.
    bool showConnected;
    // nullopt means that no status is shown at all, neither dot nor text.
    std::optional<ProviderConnectionStatus> expected;
};

// The texts are decoded as UTF-8 because one of them, "Connecting…", has a character outside
// ASCII.
ProviderConnectionStatus paneStatus(Dot dot, const char* text)
{
    return {dot, QString::fromUtf8(text)};
}

// Rows that differ in one input show what decides. A transient state without a reading is
// "Connecting…" when configured and "Not connected" when not. A refused key is "Add API key" for
// OpenRouter but "Not connected" for Kimi, so the tool matters as well as the state. Switching
// Connected off hides only that status: the NoPlan and Venice rows pass false too and still expect
// their orange warning.
const SnapshotStatusCase kSnapshotStatusCases[] = {
    {"ReadingIsConnected", ToolID::Kimi, ProviderConnectionState::ok(), true, true, true,
     paneStatus(Dot::green, "Connected")},
    {"ConnectedHiddenWhenSwitchedOff", ToolID::Kimi, ProviderConnectionState::ok(), true, true,
     false, std::nullopt},
    {"NoPlanIsNoUsageData", ToolID::Kimi, ProviderConnectionState::noPlan(QStringLiteral("x")),
     false, true, false, paneStatus(Dot::orange, "No usage data")},
    {"ConfiguredWithoutReadingIsConnecting", ToolID::Kimi,
     ProviderConnectionState::transient(QStringLiteral("x")), false, true, true,
     paneStatus(Dot::secondary, "Connecting…")},
    {"UnconfiguredWithoutReadingIsNotConnected", ToolID::Kimi,
     ProviderConnectionState::transient(QStringLiteral("x")), false, false, true,
     paneStatus(Dot::secondary, "Not connected")},
    {"RefusedKeyOfAKeyToolAsksForAKey", ToolID::OpenRouter,
     ProviderConnectionState::invalidKey(QStringLiteral("x")), false, true, true,
     paneStatus(Dot::orange, "Add API key")},
    {"MissingKeyOfAnAdminKeyTool", ToolID::OpenAIAPI,
     ProviderConnectionState::needsKey(QStringLiteral("x")), false, true, true,
     paneStatus(Dot::orange, "Add API key")},
    {"RefusedKeyOutsideTheNineIsNotConnected", ToolID::Kimi,
     ProviderConnectionState::invalidKey(QStringLiteral("x")), false, true, true,
     paneStatus(Dot::orange, "Not connected")},
    {"SetupOfCommandCodeIsNotConnected", ToolID::CommandCode,
     ProviderConnectionState::needsSetup(QStringLiteral("x")), false, true, true,
     paneStatus(Dot::orange, "Not connected")},
    {"OfflineIsNoInternetConnection", ToolID::Kimi,
     ProviderConnectionState::unreachable(QStringLiteral("x")), false, true, true,
     paneStatus(Dot::orange, "No internet connection")},
    {"OfflineKeyToolIsNoInternetConnection", ToolID::Venice,
     ProviderConnectionState::unreachable(QStringLiteral("x")), false, true, false,
     paneStatus(Dot::orange, "No internet connection")},
};

class ProviderSnapshotStatusTest : public ProviderPaneFixture,
                                   public ::quillmere::testing::TableRow<SnapshotStatusCase> {};

TABLE_TEST_P(ProviderSnapshotStatusTest, FollowsTheViewModelsState)
{
    const SnapshotStatusCase& c = GetParam();
    core::ProviderUsageSnapshot snapshot;
    // The meter goes into the outcome only for rows with a reading; the other rows pass nullopt in
    // place of the snapshot.
    snapshot.meters = {paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    auto service =
        realTool(c.tool, {c.withReading ? std::optional(snapshot) : std::nullopt, c.state, false});
    // Set on the shared fake before the fetch, and before the status is asked for, because
    // configured is a property of the service and not part of an outcome.
    service->configured = c.configured;
    fetch(c.tool);
    EXPECT_EQ(providerConnectionStatus(model(), c.tool, c.showConnected), c.expected);
}

INSTANTIATE_TABLE(Cases, ProviderSnapshotStatusTest, kSnapshotStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The second outcome has no snapshot, so what matters is that the earlier reading doesn't keep the
// tool at Connected once the state says it is unreachable.
TEST_F(ProviderPaneFixture, AToolThatLosesTheNetworkIsNoLongerShownConnected)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    auto service = realTool(ToolID::Kimi, {snapshot, ProviderConnectionState::ok(), false});
    fetch(ToolID::Kimi);
    // An assertion, since the second half proves nothing unless the tool was shown connected
    // first.
    ASSERT_EQ(providerConnectionStatus(model(), ToolID::Kimi, true),
              paneStatus(Dot::green, "Connected"));
    service->outcomes = {
        {std::nullopt, ProviderConnectionState::unreachable(QStringLiteral("x")), false}};
    fetch(ToolID::Kimi);
    EXPECT_EQ(providerConnectionStatus(model(), ToolID::Kimi, true),
              paneStatus(Dot::orange, "No internet connection"));
}

struct BadgeCase {
    const char* name;
    ToolID tool;
    std::optional<QString> plan;
    // nullopt means that the header has no badge.
    std::optional<QString> expected;
};

// QString() is a plan that is present but empty, and nullopt is no plan; both leave the badge out.
// For TypeSafe the plan's text isn't shown: "team-42" gives "Jev", but there must still be a plan
// for the badge to appear.
const BadgeCase kBadgeCases[] = {
    {"PlanShown", ToolID::Kimi, QStringLiteral("Moderato"), QStringLiteral("Moderato")},
    {"EmptyPlanHidden", ToolID::Kimi, QString(), std::nullopt},
    {"NoPlanHidden", ToolID::Kimi, std::nullopt, std::nullopt},
    {"TypeSafeAlwaysJev", ToolID::TypeSafe, QStringLiteral("team-42"), QStringLiteral("Jev")},
    {"TypeSafeWithoutPlanHidden", ToolID::TypeSafe, std::nullopt, std::nullopt},
};

class ProviderPlanBadgeTest : public ProviderPaneFixture,
                              public ::quillmere::testing::TableRow<BadgeCase> {};

TABLE_TEST_P(ProviderPlanBadgeTest, NamesThePlanWhenOneIsKnown)
{
    const BadgeCase& c = GetParam();
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = c.plan;
    snapshot.meters = {paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    realTool(c.tool, {snapshot, ProviderConnectionState::ok(), false});
    fetch(c.tool);
    EXPECT_EQ(providerPlanBadge(model(), c.tool), c.expected);
}

INSTANTIATE_TABLE(Cases, ProviderPlanBadgeTest, kBadgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The rich tools answer through the provider interface; fakes stand in for them here.
struct ToolAnswerCase {
    const char* name;
    ToolID tool;
    bool configured;
    // Not a flag of the fake: the test turns it into the text the tool answers with.
    bool withReading;
    bool signInNeeded;
    std::optional<QString> plan;
    std::optional<ProviderConnectionStatus> status;
    std::optional<QString> badge;
};

// The rows fix an order of precedence. Cursor with configured false and signInNeeded true says it
// was not found, so a missing tool comes before a sign-in. Cursor with a reading and signInNeeded
// true says "Sign in needed", so the sign-in comes before Connected. Codex and OpenCode have the
// same three flags in their rows without a reading, yet one is "Not connected" and the other "No
// sessions yet", so that wording belongs to the tool.
const ToolAnswerCase kToolAnswerCases[] = {
    {"CodexWithAReadingIsConnected", ToolID::Codex, true, true, false, QStringLiteral("Pro $100"),
     paneStatus(Dot::green, "Connected"), QStringLiteral("Pro $100")},
    {"CodexWithoutAReadingIsNotConnected", ToolID::Codex, true, false, false, std::nullopt,
     paneStatus(Dot::secondary, "Not connected"), std::nullopt},
    {"CursorThatMustSignInAgainSaysSo", ToolID::Cursor, true, true, true, std::nullopt,
     paneStatus(Dot::orange, "Sign in needed"), std::nullopt},
    {"CursorNotFoundSaysSoBeforeTheSignIn", ToolID::Cursor, false, false, true, std::nullopt,
     paneStatus(Dot::orange, "Not found on this computer"), std::nullopt},
    {"OpenCodeFoundWithoutSessions", ToolID::OpenCode, true, false, false, QStringLiteral("Go"),
     paneStatus(Dot::secondary, "No sessions yet"), QStringLiteral("Go")},
    {"OpenCodeNotFound", ToolID::OpenCode, false, false, false, std::nullopt,
     paneStatus(Dot::orange, "Not found on this computer"), std::nullopt},
    {"GeminiNamesItsTier", ToolID::Gemini, true, true, false, QStringLiteral("Ultra"),
     paneStatus(Dot::green, "Connected"), QStringLiteral("Ultra")},
};

class ProviderToolAnswerTest : public ProviderPaneFixture,
                               public ::quillmere::testing::TableRow<ToolAnswerCase> {};

TABLE_TEST_P(ProviderToolAnswerTest, TheStatusAndBadgeFollowWhatTheToolAnswers)
{
    const ToolAnswerCase& c = GetParam();
    // These tools get no realTool() entry. The test sets the answers directly on the fake
    // provider, and no fetch is needed before the status is read.
    app::testing::FakeToolProvider& tool = fake(c.tool);
    tool.configured = c.configured;
    // An em dash is the text of a tool without a reading, so the status has to tell it from a real
    // value such as "5%".
    tool.text = c.withReading ? QStringLiteral("5%") : QStringLiteral("\u2014");
    tool.signInNeeded = c.signInNeeded;
    tool.plan = c.plan;
    EXPECT_EQ(providerConnectionStatus(model(), c.tool, true), c.status);
    EXPECT_EQ(providerPlanBadge(model(), c.tool), c.badge);
}

INSTANTIATE_TABLE(Cases, ProviderToolAnswerTest, kToolAnswerCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderPaneFixture, TheHeaderSwitchSaysWhatTurningItOverDoes)
{
    // Venice has to be on at the start so that the first click turns it off. Claude stays on, so
    // the enabled set isn't empty after that click.
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Venice});
    ProviderHeaderRow header(ToolID::Venice, model(), m_preferences);
    EXPECT_EQ(header.toolSwitch()->toolTip(),
              QStringLiteral("Hide Venice from the app (tray, popover, settings)."));
    // There is no settle() between a click and its check, so the tooltip has to change within the
    // click itself.
    header.toolSwitch()->click();
    EXPECT_EQ(header.toolSwitch()->toolTip(), QStringLiteral("Show Venice in the app."));
    header.toolSwitch()->click();
    EXPECT_EQ(header.toolSwitch()->toolTip(),
              QStringLiteral("Hide Venice from the app (tray, popover, settings)."));
}

// One header is read before and after the preference changes. It must take up the new value
// without being rebuilt and without another fetch.
TEST_F(ProviderPaneFixture, TheHeaderHidesConnectedWhenThePreferenceIsOffButKeepsTheBadge)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Pro");
    snapshot.meters = {paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    realTool(ToolID::Venice, {snapshot, ProviderConnectionState::ok(), false});
    fetch(ToolID::Venice);
    ProviderHeaderRow header(ToolID::Venice, model(), m_preferences);
    EXPECT_EQ(header.statusText(), QStringLiteral("Connected"));
    m_preferences.setBool(QStringLiteral("QM.showConnectedStatusInSettings"), false);
    // Only the status text goes. An empty string stands for no status here, while the badge
    // checked next comes from the plan and isn't touched by the preference.
    EXPECT_EQ(header.statusText(), QString());
    EXPECT_EQ(header.badgeText(), QStringLiteral("Pro"));
}

// The plan badge is the kit's capsule badge in blue, padded 8 points left and right and 3 above
// and below: its ends are half its height round, whatever the plan's length.
struct PlanBadgeLookCase {
    const char* name;
    const char* plan;
};

const PlanBadgeLookCase kPlanBadgeLookCases[] = {
    {"ShortPlan", "Pro"},
    {"LongerPlan", "Enterprise Plus"},
};

class PlanBadgeLookTest : public ProviderPaneFixture,
                          public ::quillmere::testing::TableRow<PlanBadgeLookCase> {};

TABLE_TEST_P(PlanBadgeLookTest, DrawsAsTheKitsCapsuleBadge)
{
    const PlanBadgeLookCase& c = GetParam();
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QString::fromUtf8(c.plan);
    snapshot.meters = {paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    realTool(ToolID::Venice, {snapshot, ProviderConnectionState::ok(), false});
    fetch(ToolID::Venice);
    ProviderHeaderRow header(ToolID::Venice, model(), m_preferences);
    // The header is never shown, so no event would lay it out. It is given a size and its layout
    // is run by hand; otherwise the badge would still have a default size and the comparison below
    // would say nothing about its real look.
    header.resize(600, header.sizeHint().height());
    header.layout()->activate();
    auto* badge = header.findChild<QWidget*>(QStringLiteral("providerPlanBadge"));
    ASSERT_NE(badge, nullptr);
    ASSERT_EQ(header.badgeText(), QString::fromUtf8(c.plan));
    // The expected ground is the same blue as the text at 12 percent opacity.
    QColor fill = SettingsPalette::blue();
    fill.setAlphaF(0.12F);
    kit::CapsuleBadge capsule(QString::fromUtf8(c.plan), badge->font(), SettingsPalette::blue(),
                              fill, 8, 3);
    // Images of different sizes are never equal, so the reference takes the size the layout gave
    // the badge. What is left to compare is the drawing: text, colours, padding and rounded ends.
    capsule.resize(badge->size());
    // The badge stands in the header, the capsule on its own: both drawn on the same ground.
    const auto drawn = [](QWidget& widget) {
        // Both images are brought to one pixel format, because QImage's comparison also fails when
        // only the formats differ.
        return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    EXPECT_EQ(drawn(*badge), drawn(capsule));
}

INSTANTIATE_TABLE(Cases, PlanBadgeLookTest, kPlanBadgeLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Starts in the one state that hides the hint and leaves it while the content is open, so the
// command has to appear through an update and not through construction.
TEST_F(ProviderPaneFixture, TerminalHintShowsInEveryStateButNoPlan)
{
    realTool(ToolID::Devin,
             {std::nullopt, ProviderConnectionState::noPlan(QStringLiteral("x")), false});
    fetch(ToolID::Devin);
    ProviderSettingsContent content(view(), viewModel(ToolID::Devin));
    EXPECT_EQ(content.terminalCommand(), QString());
    m_services[ToolID::Devin]->outcomes = {
        {std::nullopt, ProviderConnectionState::transient(QStringLiteral("x")), false}};
    fetch(ToolID::Devin);
    EXPECT_EQ(content.terminalCommand(), QStringLiteral("devin auth login"));
}

TEST_F(ProviderPaneFixture, ErrorLineShowsUnderAMissingKeyAndHidesWhileTransient)
{
    realTool(ToolID::Kimi,
             {std::nullopt, ProviderConnectionState::needsKey(QStringLiteral("Add a Kimi key.")),
              false});
    fetch(ToolID::Kimi);
    ProviderSettingsContent content(view(), viewModel(ToolID::Kimi));
    // The expected sentence is read from the view model and not written out again. The test is
    // about the pane passing the message on, not about its wording.
    const std::optional<QString> sentence = viewModel(ToolID::Kimi).errorMessage();
    ASSERT_TRUE(sentence.has_value());
    EXPECT_EQ(content.errorLine(), *sentence);
    // The transient outcome does carry a text, "Timed out.", so an empty line shows that the state
    // suppresses it and not that there was nothing to say.
    m_services[ToolID::Kimi]->outcomes = {
        {std::nullopt, ProviderConnectionState::transient(QStringLiteral("Timed out.")), false}};
    fetch(ToolID::Kimi);
    EXPECT_EQ(content.errorLine(), QString());
}

// The same field is read after three fetches: ok, refused, ok. The mark follows the latest outcome
// in both directions, and as no key is saved again in between, a refusal must leave the stored key
// in place.
TEST_F(ProviderPaneFixture, TheKeyFieldMarksASavedKeyThatTheLatestFetchRefused)
{
    // The key has to be in the keyring before the content is built, so that the field starts from
    // "API key saved".
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("sk-kimi-1"), QStringLiteral("kimi"))));
    realTool(ToolID::Kimi, {std::nullopt, ProviderConnectionState::ok(), false});
    fetch(ToolID::Kimi);
    ProviderSettingsContent content(view(), viewModel(ToolID::Kimi));
    auto* field = content.findChild<APIKeyField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->statusText(), QStringLiteral("API key saved"));
    m_services[ToolID::Kimi]->outcomes = {
        {std::nullopt, ProviderConnectionState::invalidKey(QStringLiteral("Kimi refused the key.")),
         false}};
    fetch(ToolID::Kimi);
    EXPECT_EQ(field->statusText(), QStringLiteral("Key not accepted"));
    m_services[ToolID::Kimi]->outcomes = {{std::nullopt, ProviderConnectionState::ok(), false}};
    fetch(ToolID::Kimi);
    EXPECT_EQ(field->statusText(), QStringLiteral("API key saved"));
}

// Sends the sentence through a fetch and the view model to errorLine(), and so covers the place
// where the shortening is applied. The table below tests the shortening function alone.
TEST_F(ProviderPaneFixture, ErrorLineLeavesOutThePointerToItsOwnPane)
{
    realTool(ToolID::Zai,
             {std::nullopt,
              ProviderConnectionState::needsKey(QStringLiteral(
                  "Add your Z.ai API key in Settings \u2192 Providers \u2192 Z.ai (or set "
                  "ZAI_API_KEY).")),
              false});
    fetch(ToolID::Zai);
    ProviderSettingsContent content(view(), viewModel(ToolID::Zai));
    EXPECT_EQ(content.errorLine(), QStringLiteral("Add your Z.ai API key (or set ZAI_API_KEY)."));
}

struct PaneSentenceCase {
    const char* name;
    ToolID tool;
    const char* sentence;
    // The sentence as the pane of `tool` words it, equal to `sentence` where nothing may be
    // removed.
    const char* shown;
};

// What goes is " in Settings → Providers → " with the tool's display name; what follows it, a
// bracket or a full stop, stays. The Hyper row needs the name "Charm Hyper" although the rest of
// its sentence says only "Hyper". The Kimi row holds a pointer to Z.ai's pane, which still helps
// the reader there, so it stays whole.
const PaneSentenceCase kPaneSentenceCases[] = {
    {"KeyAndVariable", ToolID::Hyper,
     "Add a Hyper API key in Settings \u2192 Providers \u2192 Charm Hyper (or set "
     "HYPER_API_KEY). Create one at hyper.example.",
     "Add a Hyper API key (or set HYPER_API_KEY). Create one at hyper.example."},
    {"SentenceEnds", ToolID::CommandCode,
     "Sign in with Command Code in Settings \u2192 Providers \u2192 Command Code. If you use the "
     "CLI, `cmd login` works too.",
     "Sign in with Command Code. If you use the CLI, `cmd login` works too."},
    {"AnotherPanesPointerStays", ToolID::Kimi,
     "Add your Z.ai API key in Settings \u2192 Providers \u2192 Z.ai.",
     "Add your Z.ai API key in Settings \u2192 Providers \u2192 Z.ai."},
    {"NoPointer", ToolID::Zai, "Key not accepted.", "Key not accepted."},
};

// Needs no pane fixture, because onThisPane() is called without a content object, a model or a
// fetch.
class ProviderPaneSentenceTest : public ::quillmere::testing::TableTest<PaneSentenceCase> {};

TABLE_TEST_P(ProviderPaneSentenceTest, DropsOnlyThePointerToThisPane)
{
    const PaneSentenceCase& c = GetParam();
    EXPECT_EQ(ProviderSettingsContent::onThisPane(QString::fromUtf8(c.sentence), c.tool),
              QString::fromUtf8(c.shown));
}

INSTANTIATE_TABLE(Cases, ProviderPaneSentenceTest, kPaneSentenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProviderPaneFixture, TypeSafePickerIsTitledMenuBarShowsWithShortLabels)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {paneMeter(QStringLiteral("spend.7d"), QStringLiteral("Spend, 7 days")),
                       paneMeter(QStringLiteral("tokens.7d"), QStringLiteral("Tokens, 7 days")),
                       paneMeter(QStringLiteral("requests.7d"), QStringLiteral("Requests"))};
    realTool(ToolID::TypeSafe, {snapshot, ProviderConnectionState::ok(), false});
    fetch(ToolID::TypeSafe);
    ProviderSettingsContent content(view(), viewModel(ToolID::TypeSafe));
    auto* picker = content.findChild<SpreadPicker*>();
    ASSERT_NE(picker, nullptr);
    // Collects the texts of all labels inside the picker, which covers its title and its choices
    // at once.
    const QStringList labels = [picker] {
        QStringList found;
        for (const QLabel* label : picker->findChildren<QLabel*>()) {
            found.append(label->text());
        }
        return found;
    }();
    EXPECT_TRUE(labels.contains(QStringLiteral("Tray shows")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Tokens")));
    // The meter's own label is "Tokens, 7 days", so this check makes sure that the short form
    // replaced it and wasn't just added beside it.
    EXPECT_FALSE(labels.contains(QStringLiteral("Tokens, 7 days")));
}

TEST_F(ProviderPaneFixture, AKeyToolWithSeveralMetersChoosesTheTrayMeter)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {paneMeter(QStringLiteral("session"), QStringLiteral("5-hour")),
                       paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    realTool(ToolID::Kimi, {snapshot, ProviderConnectionState::ok(), false});
    enable(ToolID::Kimi, true);
    fetch(ToolID::Kimi);
    const std::unique_ptr<ProviderPaneView> shown = pane(ToolID::Kimi);
    // The pickers are found by object name. The absence of "Right column" shows that two meters
    // alone don't open a second column.
    auto* display = shown->findChild<SpreadPicker*>(QStringLiteral("Display"));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(shown->findChild<SpreadPicker*>(QStringLiteral("Right column")), nullptr);
    // choose() takes the meter's id, "weekly", and not its label, "Weekly"; the same id comes back
    // as the view model's preferred meter.
    display->choose(QStringLiteral("weekly"));
    EXPECT_EQ(viewModel(ToolID::Kimi).preferredMenuBarMeterID(), QStringLiteral("weekly"));
}

// The meters that offer two columns can arrive while the pane is open.
TEST_F(ProviderPaneFixture, TheColumnBlockFollowsTheMetersOfEachReading)
{
    core::ProviderUsageSnapshot one;
    one.meters = {paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    realTool(ToolID::Kimi, {one, ProviderConnectionState::ok(), false});
    enable(ToolID::Kimi, true);
    fetch(ToolID::Kimi);
    const std::unique_ptr<ProviderPaneView> shown = pane(ToolID::Kimi);
    EXPECT_EQ(shown->findChild<MenuBarColumnsBlock*>(), nullptr);

    core::ProviderUsageSnapshot two = one;
    // The new meter goes in front of the old one, so "weekly" is present in both readings and only
    // the number of meters changes.
    two.meters.prepend(paneMeter(QStringLiteral("session"), QStringLiteral("5-hour")));
    m_services[ToolID::Kimi]->outcomes = {{two, ProviderConnectionState::ok(), false}};
    fetch(ToolID::Kimi);
    // Widgets given up with deleteLater() stay in the tree until this event is delivered, and
    // findChild() would still return them. Sending it here leaves only the widgets of the newest
    // reading to be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* block = shown->findChild<MenuBarColumnsBlock*>();
    ASSERT_NE(block, nullptr);
    // Two meters make the choice of columns available, but they don't switch two columns on.
    EXPECT_FALSE(block->showsTwoColumns());
    EXPECT_NE(shown->findChild<SpreadPicker*>(QStringLiteral("Display")), nullptr);

    m_services[ToolID::Kimi]->outcomes = {{one, ProviderConnectionState::ok(), false}};
    fetch(ToolID::Kimi);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Back at one meter the block must be gone and not only hidden, since findChild() also finds
    // hidden widgets.
    EXPECT_EQ(shown->findChild<MenuBarColumnsBlock*>(), nullptr);
}

TEST_F(ProviderPaneFixture, OpeningAndClosingAPaneWithAnEnvironmentKeyWritesNothing)
{
    // Both guards are declared before any pane is made, so the keys are in the environment for as
    // long as a pane could read them.
    const PaneEnvironmentVariable openRouter("OPENROUTER_API_KEY", QByteArray("sk-or-env"));
    const PaneEnvironmentVariable kimi("MOONSHOT_API_KEY", QByteArray("sk-env"));
    realTool(ToolID::OpenRouter, {std::nullopt, ProviderConnectionState::transient({}), false});
    realTool(ToolID::Kimi, {std::nullopt, ProviderConnectionState::transient({}), false});
    enable(ToolID::OpenRouter, true);
    enable(ToolID::Kimi, true);
    for (const ToolID tool : {ToolID::OpenRouter, ToolID::Kimi}) {
        std::unique_ptr<ProviderPaneView> shown = pane(tool);
        // A tool may use either kind of key field, so each kind is checked only where it is found.
        // Whichever it is, it has to name the environment as the source of the key.
        if (auto* field = shown->findChild<ProviderKeyAccountsField*>()) {
            ASSERT_EQ(field->accounts().size(), 1);
            EXPECT_EQ(field->status(), providers::keys::APIKeyStore::Status::fromEnvironment);
        }
        if (auto* field = shown->findChild<APIKeyField*>()) {
            EXPECT_EQ(field->statusText(), QStringLiteral("Using key from your environment"));
        }
        // Closing is part of what is tested. The pane is destroyed within the loop, and settle()
        // lets work queued by its closing run before the keyring is looked at.
        shown.reset();
        settle();
    }
    EXPECT_TRUE(secretsEmpty());
}

// Grok Bot offers our own Cursor sign-in only while Cursor's sign-in is encrypted.
struct GrokSignInCase {
    const char* name;
    ProviderConnectionState state;
    bool offersSignIn;
};

// The first two rows share the needsSetup() state and differ only in their sentence, which shows
// that the exact sentence brings up the button.
const GrokSignInCase kGrokSignInCases[] = {
    {"Encrypted",
     ProviderConnectionState::needsSetup(
         QString(providers::cursor::CursorSessionSource::kEncryptedSentence)),
     true},
    {"OtherSetUpSentence",
     ProviderConnectionState::needsSetup(QStringLiteral("Sign in to Cursor.")), false},
    {"NoPlan", ProviderConnectionState::noPlan(QStringLiteral("No allowance.")), false},
};

class GrokBotSignInTest : public ProviderPaneFixture,
                          public ::quillmere::testing::TableRow<GrokSignInCase> {};

TABLE_TEST_P(GrokBotSignInTest, OffersCursorSignInOnlyForTheEncryptedSentence)
{
    realTool(ToolID::GrokBot, {std::nullopt, GetParam().state, false});
    // Replaces the whole enabled set, so Grok Bot is the only tool that is on.
    model().setEnabledToolIDs({ToolID::GrokBot});
    fetch(ToolID::GrokBot);
    const std::unique_ptr<ProviderPaneView> shown = pane(ToolID::GrokBot);
    // Whether the child exists is enough here: the pane is built after the only fetch, so no
    // earlier button can be left in the tree.
    EXPECT_EQ(shown->findChild<popover::CursorSignInButton*>() != nullptr, GetParam().offersSignIn);
    // The connect field has to be there in every row, whether or not the sign-in button joins it.
    EXPECT_NE(shown->findChild<GrokBotConnectField*>(), nullptr);
}

INSTANTIATE_TABLE(Cases, GrokBotSignInTest, kGrokSignInCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PaneRenderCase {
    const char* name;
    int appearance; // 1 light, 2 dark
    // Multiplies a base size of 10 points, so 1.25 draws at 12.5 points.
    double fontScale;
};

const PaneRenderCase kPaneRenderCases[] = {
    {"LightAtOne", 1, 1.0},
    {"DarkAtOneQuarterMore", 2, 1.25},
};

// Provider panes drawn to PNGs in the build folder, to be looked at.
class ProviderPaneRenderTest : public ProviderPaneFixture,
                               public ::quillmere::testing::TableRow<PaneRenderCase> {
protected:
    // The application font is shared by all tests in the process, so it is saved in m_font before
    // it is replaced, and the destructor puts it back.
    ProviderPaneRenderTest()
        : m_font(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * GetParam().fontScale);
        QApplication::setFont(font);
    }
    ~ProviderPaneRenderTest() override
    {
        // A parent widget deletes its children. m_window goes before the base fixture's members,
        // so the view has to leave it here or it would be destroyed while m_view still refers to
        // it.
        if (m_view) {
            m_view->setParent(nullptr);
        }
        QApplication::setFont(m_font);
    }

    void render(ToolID tool, const QString& state = QString())
    {
        // The window is made on the first call and reused by later ones, so a test can render
        // several panes or several states of one pane in a row.
        if (!m_window) {
            m_window = std::make_unique<QWidget>();
            m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), GetParam().appearance);
            m_window->setAutoFillBackground(true);
            m_window->setFixedSize(SettingsWindowController::kWidth,
                                   SettingsWindowController::kHeight);
            view().setParent(m_window.get());
            view().setGeometry(m_window->rect());
            m_window->show();
            settle();
        }
        // Selecting the pane and settling come before paneScroll(), so the scroll area is that of
        // the chosen tool.
        view().setSelectedPane(SettingsPane::provider(tool));
        settle();
        QScrollArea* scroll = view().paneScroll();
        // A failed assertion leaves only render(); the test that called it goes on.
        ASSERT_NE(scroll, nullptr);
        QWidget* content = scroll->widget();
        const int width = scroll->viewport()->width();
        // The content is stretched to its full height so that the picture also holds what lies
        // below the visible part. heightForWidth() is -1 for a widget whose height doesn't depend
        // on its width, and the size hint then wins.
        content->resize(width,
                        std::max(content->heightForWidth(width), content->sizeHint().height()));
        settle();
        // The state keeps several pictures of one tool apart. With "adding" in the LightAtOne row
        // the file name ends in "-adding-LightAtOne.png"; without it the second picture would
        // overwrite the first.
        const QString name = state.isEmpty() ? core::toRaw(tool) : core::toRaw(tool) + u'-' + state;
        const QString file =
            quillmere::testing::renderFile(QStringLiteral("settings-provider-%1-%2.png")
                                               .arg(name, QString::fromLatin1(GetParam().name)));
        EXPECT_TRUE(content->grab().save(file)) << file.toStdString();
    }

    const QFont m_font;
    // Null until the first render().
    std::unique_ptr<QWidget> m_window;
};

TABLE_TEST_P(ProviderPaneRenderTest, SnapshotToolPanes)
{
    const PaneEnvironmentVariable openRouter("OPENROUTER_API_KEY", QByteArray("sk-or-env"));
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Moderato");
    snapshot.meters = {paneMeter(QStringLiteral("session"), QStringLiteral("5-hour")),
                       paneMeter(QStringLiteral("weekly"), QStringLiteral("Weekly"))};
    realTool(ToolID::Kimi, {snapshot, ProviderConnectionState::ok(), false});
    realTool(ToolID::OpenRouter,
             {std::nullopt,
              ProviderConnectionState::invalidKey(QStringLiteral("OpenRouter refused the key.")),
              false});
    realTool(ToolID::AnthropicAPI,
             {std::nullopt, ProviderConnectionState::needsKey(QStringLiteral("Add an Admin key.")),
              false});
    realTool(ToolID::Devin, {std::nullopt, ProviderConnectionState::transient({}), false});
    realTool(ToolID::Fireworks, {std::nullopt, ProviderConnectionState::transient({}), false});
    // Devin is left out of this set and of the fetches below but is still rendered, which gives a
    // picture of the pane of a tool that is off.
    model().setEnabledToolIDs(
        {ToolID::Kimi, ToolID::OpenRouter, ToolID::AnthropicAPI, ToolID::Fireworks});
    for (const ToolID tool :
         {ToolID::Kimi, ToolID::OpenRouter, ToolID::AnthropicAPI, ToolID::Fireworks}) {
        fetch(tool);
    }
    for (const ToolID tool : {ToolID::Kimi, ToolID::OpenRouter, ToolID::AnthropicAPI, ToolID::Devin,
                              ToolID::Fireworks}) {
        render(tool);
    }
}

TABLE_TEST_P(ProviderPaneRenderTest, SignInFieldPanes)
{
    // Unset for the test, so the Mistral pane is drawn without a cookie from the surrounding
    // environment.
    const PaneEnvironmentVariable cookie("MISTRAL_CONSOLE_COOKIE", std::nullopt);
    realTool(ToolID::Mistral, {std::nullopt, ProviderConnectionState::transient({}), false});
    realTool(ToolID::MuseCode, {std::nullopt,
                                ProviderConnectionState::needsSetup(
                                    providers::musecode::MuseCodeService::kKeychainMessage),
                                false});
    realTool(
        ToolID::CommandCode,
        {std::nullopt, ProviderConnectionState::needsKey(QStringLiteral("Add a key.")), false});
    realTool(ToolID::TypeSafe, {std::nullopt, ProviderConnectionState::transient({}), false});
    realTool(
        ToolID::GrokBot,
        {std::nullopt, ProviderConnectionState::noPlan(QStringLiteral("No allowance.")), false});
    const QList<ToolID> tools{ToolID::Mistral, ToolID::MuseCode, ToolID::CommandCode,
                              ToolID::TypeSafe, ToolID::GrokBot};
    // The enabled set is made from the same list that the loop walks, so each pane drawn here
    // belongs to a tool that is on.
    model().setEnabledToolIDs(QSet<ToolID>(tools.cbegin(), tools.cend()));
    for (const ToolID tool : tools) {
        fetch(tool);
        render(tool);
    }
}

// A second Z.ai key: the entry row keeps the key field readable, and neither the form nor
// the plan badge of two accounts makes the window wider than it opens.
TABLE_TEST_P(ProviderPaneRenderTest, ASecondKeyKeepsTheKeyFieldAndTheWindowsWidth)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.plan = QStringLiteral("Personal: GLM Coding Pro · Work: GLM Coding Lite");
    snapshot.meters = {
        paneMeter(QStringLiteral("zai.default.session"), QStringLiteral("Personal · 5-hour")),
        paneMeter(QStringLiteral("zai.default.weekly"), QStringLiteral("Personal · Weekly"))};
    realTool(ToolID::Zai, {snapshot, ProviderConnectionState::ok(), false});
    enable(ToolID::Zai, true);
    // One key is stored before the first picture, so the key added later is the second.
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("sk-one"), QStringLiteral("zai"))));
    fetch(ToolID::Zai);
    render(ToolID::Zai);
    auto* field = view().findChild<ProviderKeyAccountsField*>();
    ASSERT_NE(field, nullptr);
    field->startAdding();
    settle();
    // Drawn again under its own state name while the entry form is open. render() also lays the
    // pane out anew, which the width checks below rely on.
    render(ToolID::Zai, QStringLiteral("adding"));
    // A minimum above kWidth would force the window wider than it opens, so this bound is what
    // keeps the width. It is checked again once there are two keys.
    EXPECT_LE(view().minimumSizeHint().width(), SettingsWindowController::kWidth);
    QLineEdit* key = nullptr;
    // The form may have more than one entry, and the key's entry is known by its placeholder.
    for (QLineEdit* entry : field->findChildren<QLineEdit*>()) {
        if (entry->placeholderText() == QStringLiteral("Paste a Z.ai API key")) {
            key = entry;
        }
    }
    ASSERT_NE(key, nullptr);
    // Being present isn't enough: the entry has to be at least as wide as its placeholder text in
    // the current font, which is the harder case in the row with the larger font.
    EXPECT_GE(key->width(), key->fontMetrics().horizontalAdvance(key->placeholderText()));
    field->setNewEntry(QStringLiteral("Work"), QStringLiteral("sk-two"));
    field->add();
    settle();
    render(ToolID::Zai, QStringLiteral("two-keys"));
    // The key saved at the start and the one just added, so adding must not replace the first.
    EXPECT_EQ(field->accounts().size(), 2);
    EXPECT_LE(view().minimumSizeHint().width(), SettingsWindowController::kWidth);
}

// Each of the three render tests runs once for each row. One row writes thirteen pictures: five
// snapshot panes, five sign-in panes and three states of Z.ai.
INSTANTIATE_TABLE(Cases, ProviderPaneRenderTest, kPaneRenderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
