#include "OnboardingFixture.h"
#include "support/TableTest.h"
#include "support/UnevenDigitsFont.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/onboarding/OnboardingFlowView.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetailCard.h"
#include "ui/onboarding/ToolsStep.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;
using Step = OnboardingFlowView::Step;

// A flow over fake tools, a fake permission and a manual clock; it records what it asks of the
// program.
class OnboardingFlowTest : public testing::OnboardingFixture {
protected:
    OnboardingFlowView& flow()
    {
        if (!m_flow) {
            m_flow = std::make_unique<OnboardingFlowView>(model(), environment());
        }
        return *m_flow;
    }
    ToolsStep& toolsStep() { return *qobject_cast<ToolsStep*>(flow().page()); }
    // Lets the change of page that follows a change of direction happen.
    static void nextTurn() { QCoreApplication::processEvents(); }

    std::unique_ptr<OnboardingFlowView> m_flow;
};

TEST_F(OnboardingFlowTest, WalksThePagesInOrderWithTheirButtons)
{
    EXPECT_EQ(flow().step(), Step::Welcome);
    EXPECT_EQ(flow().primaryTitle(), QStringLiteral("Get Started"));
    EXPECT_EQ(flow().secondaryTitle(), std::nullopt);
    flow().primaryAction();
    EXPECT_EQ(flow().step(), Step::Tools);
    EXPECT_EQ(flow().secondaryTitle(), QStringLiteral("Back"));
    flow().primaryAction(); // nothing picked: straight on
    EXPECT_EQ(flow().step(), Step::Notifications);
    EXPECT_FALSE(flow().toolsReviewing());
    EXPECT_EQ(flow().primaryTitle(), QStringLiteral("Continue"));
    EXPECT_EQ(flow().secondaryTitle(), QStringLiteral("Not Now"));
    flow().secondaryButton()->click();
    EXPECT_EQ(flow().step(), Step::Done);
    EXPECT_EQ(flow().primaryTitle(), QStringLiteral("Show me how it works"));
    EXPECT_EQ(flow().primaryButton()->text(), QStringLiteral("Show me how it works"));
    EXPECT_TRUE(flow().secondaryButton()->isHidden());
}

TEST_F(OnboardingFlowTest, ReturnDoesWhatThePrimaryButtonDoes)
{
    flow().show();
    QApplication::setActiveWindow(&flow());
    QTest::keyClick(&flow(), Qt::Key_Return);
    EXPECT_EQ(flow().step(), Step::Tools);
    QTest::keyClick(&flow(), Qt::Key_Enter);
    EXPECT_EQ(flow().step(), Step::Notifications);
}

// The page draws its tiles again after a pick and after a reading: the keyboard stays on the
// tile it was on, so picking with Space goes on from there.
TEST_F(OnboardingFlowTest, TheKeyboardStaysOnTheTileItPicked)
{
    flow().show();
    QApplication::setActiveWindow(&flow());
    flow().go(Step::Tools);
    nextTurn();
    PickTile* codex = nullptr;
    for (PickTile* tile : toolsStep().findChildren<PickTile*>()) {
        codex = tile->toolID() == ToolID::Codex ? tile : codex;
    }
    ASSERT_NE(codex, nullptr);
    codex->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), codex);
    QTest::keyClick(codex, Qt::Key_Space);
    ASSERT_TRUE(flow().pickedTools() && flow().pickedTools()->contains(ToolID::Codex));
    const auto* focused = qobject_cast<PickTile*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, codex);
    EXPECT_EQ(focused->toolID(), ToolID::Codex);
    EXPECT_TRUE(focused->isPicked());
}

TEST_F(OnboardingFlowTest, FinishingAppliesOpenAtLoginThenCompletes)
{
    flow().go(Step::Done);
    flow().setOpenAtLogin(false);
    flow().primaryAction();
    EXPECT_EQ(m_openAtLogin, QList<bool>{false});
    EXPECT_EQ(m_completions, 1);
}

// Closing is no answer: "Open at login", on as the page shows it, is not applied.
TEST_F(OnboardingFlowTest, ClosingTheWindowOnTheLastPageRecordsNothing)
{
    flow().show();
    flow().go(Step::Done);
    ASSERT_TRUE(flow().openAtLogin());
    flow().close();
    EXPECT_TRUE(m_openAtLogin.isEmpty());
    EXPECT_EQ(m_completions, 0);
}

TEST_F(OnboardingFlowTest, TheLastPagesButtonFinishesOnce)
{
    flow().go(Step::Done);
    flow().setOpenAtLogin(false);
    flow().primaryAction();
    flow().primaryAction();
    EXPECT_EQ(m_openAtLogin, QList<bool>{false});
    EXPECT_EQ(m_completions, 1);
}

TEST_F(OnboardingFlowTest, ClosingTheWindowBeforeTheLastPageLeavesOnboardingDue)
{
    flow().show();
    flow().go(Step::Notifications);
    flow().close();
    EXPECT_TRUE(m_openAtLogin.isEmpty());
    EXPECT_EQ(m_completions, 0);
}

// The notifications page is this release's one ask: a later start shows no second window.
TEST_F(OnboardingFlowTest, ShowingTheNotificationsPageCountsAsTheAsk)
{
    flow().go(Step::Tools);
    EXPECT_EQ(m_notificationsAsked, 0);
    flow().go(Step::Notifications);
    EXPECT_EQ(m_notificationsAsked, 1);
    flow().go(Step::Done);
    EXPECT_EQ(m_notificationsAsked, 1);
}

TEST_F(OnboardingFlowTest, OpenAtLoginStartsOn)
{
    flow().go(Step::Done);
    flow().primaryButton()->click();
    EXPECT_EQ(m_openAtLogin, QList<bool>{true});
}

struct TitleCase {
    const char* name;
    int picks;
    const char* expected;
};

const TitleCase kTitleCases[] = {
    {"None", 0, "Continue"},
    {"One", 1, "Set up 1 tool"},
    {"Three", 3, "Set up 3 tools"},
};

class OnboardingPrimaryTitleTest : public OnboardingFlowTest,
                                   public ::quillmere::testing::TableRow<TitleCase> {};

TABLE_TEST_P(OnboardingPrimaryTitleTest, CountsThePicksOnTheToolsPage)
{
    const TitleCase& c = GetParam();
    flow().go(Step::Tools);
    QSet<ToolID> picks;
    const QList<ToolID> candidates = {ToolID::Claude, ToolID::Codex, ToolID::Cursor};
    for (int index = 0; index < c.picks; ++index) {
        picks.insert(candidates[index]);
    }
    flow().setPickedTools(picks);
    EXPECT_EQ(flow().primaryTitle(), QString::fromUtf8(c.expected));
    int ticked = 0;
    for (const PickTile* tile : toolsStep().findChildren<PickTile*>()) {
        ticked += tile->isVisibleTo(&toolsStep()) && tile->isPicked() ? 1 : 0;
    }
    EXPECT_EQ(ticked, c.picks);
    EXPECT_EQ(flow().primaryButton()->text(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, OnboardingPrimaryTitleTest, kTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OnboardingFlowTest, ToolsFoundAndEnabledStartTicked)
{
    makeFolder(QStringLiteral(".gemini"));
    makeFolder(QStringLiteral(".codex/sessions"));
    enable({ToolID::Gemini, ToolID::Claude});
    flow().go(Step::Tools);
    // Codex is found but off, Claude on but not found: both unticked.
    EXPECT_EQ(flow().pickedTools(), QSet<ToolID>{ToolID::Gemini});
    // Ready first, then found but off, then the rest in tool order.
    EXPECT_EQ(toolsStep().frozenOrder().mid(0, 4),
              (QList<ToolID>{ToolID::Gemini, ToolID::Codex, ToolID::Claude, ToolID::Cursor}));
    EXPECT_EQ(toolsStep().subtitle(), QStringLiteral("Pick every one you use. The ones already "
                                                     "working on this computer are ticked."));
}

// A first start on a computer with Claude Code, the Codex CLI, the Gemini CLI and Cursor: the
// found tools that are already on start ticked; Gemini, found but off, and Grok Bot, found
// through Cursor's sign-in and off, start unticked, with "Found" on Grok Bot's tile.
TEST_F(OnboardingFlowTest, FoundToolsThatAreOffStartUnticked)
{
    makeFolder(QStringLiteral(".claude/projects"));
    makeFolder(QStringLiteral(".codex/sessions"));
    makeFolder(QStringLiteral(".gemini"));
    m_home.write(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"), "");
    enable({ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Copilot, ToolID::OpenCode});
    EXPECT_EQ(foundTools(model()),
              (QList<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Gemini}));
    flow().go(Step::Tools);
    EXPECT_EQ(flow().pickedTools(), (QSet<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor}));
    QSet<ToolID> tickedTiles;
    for (const PickTile* tile : toolsStep().findChildren<PickTile*>()) {
        if (tile->isPicked()) {
            tickedTiles.insert(tile->toolID());
        }
        if (tile->toolID() == ToolID::GrokBot) {
            EXPECT_EQ(tile->note(), QStringLiteral("Found"));
        }
    }
    EXPECT_EQ(tickedTiles, *flow().pickedTools());
    EXPECT_EQ(flow().primaryTitle(), QStringLiteral("Set up 3 tools"));
    flow().primaryAction();
    // Gemini stays off; Copilot and OpenCode, neither picked nor found, stay on.
    EXPECT_EQ(model().enabledToolIDs(), (QSet<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor,
                                                      ToolID::Copilot, ToolID::OpenCode}));
}

// Screen readers hear the welcome page's tools as one element: the heading, then the tools.
TEST_F(OnboardingFlowTest, TheWelcomeToolsReadAsOne)
{
    const auto* nothing = qobject_cast<WelcomeStep*>(flow().page());
    ASSERT_NE(nothing, nullptr);
    const auto* works = nothing->findChild<QWidget*>(QStringLiteral("welcomeTools"));
    ASSERT_NE(works, nullptr);
    QStringList expected{QStringLiteral("Works with")};
    for (const ToolID tool : core::supportedToolIDs().mid(0, 5)) {
        expected.append(core::displayName(tool));
    }
    expected.append(QStringLiteral("+%1 more").arg(core::supportedToolIDs().size() - 5));
    EXPECT_EQ(works->accessibleName(), expected.join(QStringLiteral(", ")));

    const WelcomeStep found(model(), {ToolID::Claude, ToolID::Codex}, false);
    const auto* chips = found.findChild<QWidget*>(QStringLiteral("welcomeTools"));
    ASSERT_NE(chips, nullptr);
    EXPECT_EQ(chips->accessibleName(), QStringLiteral("Found on this computer, ") +
                                           core::displayName(ToolID::Claude) +
                                           QStringLiteral(", ") + core::displayName(ToolID::Codex));
}

// Offline at a first start: the welcome page says so under what it found, and a found tool's
// review card waits for the network instead of promising to track it.
TEST_F(OnboardingFlowTest, OfflineTheWelcomeAndTheReviewSaySo)
{
    makeFolder(QStringLiteral(".claude/projects"));
    enable({ToolID::Claude});
    tool(ToolID::Claude).unreachable = true;
    const auto* welcome = qobject_cast<WelcomeStep*>(flow().page());
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->offlineLine(), nullptr);
    EXPECT_EQ(welcome->offlineLine()->text(),
              QStringLiteral("No internet connection. Check your network"));
    flow().go(Step::Tools);
    flow().primaryAction();
    ASSERT_TRUE(flow().toolsReviewing());
    const auto* card = toolsStep().findChild<ToolDetailCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->state().offline);
    EXPECT_EQ(ToolDetailCard::statusLine(card->state()),
              QStringLiteral("No internet connection. Check your network"));

    tool(ToolID::Claude).unreachable = false;
    flow().goBack();
    flow().goBack();
    nextTurn();
    ASSERT_NE(qobject_cast<WelcomeStep*>(flow().page()), nullptr);
    EXPECT_EQ(qobject_cast<WelcomeStep*>(flow().page())->offlineLine(), nullptr);
}

// A live reading that leaves items out: the tile's tool tip and the review card's status line
// say what, the line itself keeping its words.
TEST_F(OnboardingFlowTest, ALiveFigureThatLeavesItemsOutSaysSoOnItsTileAndCard)
{
    enable({ToolID::Fireworks});
    testing::OnboardingToolProvider& fireworks = tool(ToolID::Fireworks);
    fireworks.configured = true;
    fireworks.text = QStringLiteral("$12.50");
    fireworks.updated = base::Instant::fromSecondsSince1970(1'800'000'000);
    fireworks.note = QStringLiteral("Leaves out items in EUR");
    flow().go(Step::Tools);
    const PickTile* tile = nullptr;
    for (const PickTile* candidate : toolsStep().findChildren<PickTile*>()) {
        tile = candidate->toolID() == ToolID::Fireworks ? candidate : tile;
    }
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->note(), QStringLiteral("$12.50"));
    EXPECT_EQ(tile->toolTip(), QStringLiteral("Fireworks: $12.50 \u00B7 Leaves out items in EUR"));
    flow().primaryAction();
    ASSERT_TRUE(flow().toolsReviewing());
    const auto* card = toolsStep().findChild<ToolDetailCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->statusLabel()->text(), QStringLiteral("Live now: $12.50 in your tray"));
    EXPECT_EQ(card->statusLabel()->toolTip(), QStringLiteral("Leaves out items in EUR"));
}

// Gemini's session files make a reading at once, offline too; its 0 % is no answered quota, so
// its review card says what Claude's and Cursor's say rather than calling it live.
TEST_F(OnboardingFlowTest, AToolWhoseFigureIsNotReadIsNeverLive)
{
    makeFolder(QStringLiteral(".gemini"));
    enable({ToolID::Gemini});
    testing::OnboardingToolProvider& gemini = tool(ToolID::Gemini);
    gemini.text = QStringLiteral("0%");
    gemini.updated = base::Instant::fromSecondsSince1970(1'800'000'000);
    gemini.figureRead = false;
    gemini.unreachable = true;
    flow().go(Step::Tools);
    flow().primaryAction();
    ASSERT_TRUE(flow().toolsReviewing());
    const auto* card = toolsStep().findChild<ToolDetailCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->state().tool, ToolID::Gemini);
    EXPECT_EQ(ToolDetailCard::statusLine(card->state()),
              QStringLiteral("No internet connection. Check your network"));

    gemini.figureRead = true;
    gemini.text = QStringLiteral("12%");
    flow().goBack();
    flow().primaryAction();
    const auto* answered = toolsStep().findChild<ToolDetailCard*>();
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(ToolDetailCard::statusLine(answered->state()),
              QStringLiteral("Live now: 12% in your tray"));
}

TEST_F(OnboardingFlowTest, NothingFoundStartsWithNoTicks)
{
    flow().go(Step::Tools);
    EXPECT_EQ(flow().pickedTools(), QSet<ToolID>());
    EXPECT_EQ(toolsStep().subtitle(),
              QStringLiteral("Pick every one you use and Quillmere sets them up for you."));
}

TEST_F(OnboardingFlowTest, TheToolsAlwaysShowTheirVerticalScrollBar)
{
    flow().go(Step::Tools);
    for (const bool reviewing : {false, true}) {
        toolsStep().setReviewing(reviewing);
        const auto* scroll = toolsStep().findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << reviewing;
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << reviewing;
    }
}

TEST_F(OnboardingFlowTest, PicksSurviveLeavingAndComingBack)
{
    flow().go(Step::Tools);
    toolsStep().toggle(ToolID::Cursor);
    flow().goBack();
    // The direction turns first; the page follows one turn of the event loop later.
    EXPECT_FALSE(flow().slideForward());
    EXPECT_EQ(flow().step(), Step::Tools);
    nextTurn();
    EXPECT_EQ(flow().step(), Step::Welcome);
    flow().go(Step::Tools);
    EXPECT_TRUE(flow().slideForward());
    EXPECT_EQ(flow().step(), Step::Welcome);
    nextTurn();
    EXPECT_EQ(flow().step(), Step::Tools);
    EXPECT_EQ(flow().pickedTools(), QSet<ToolID>{ToolID::Cursor});
    toolsStep().toggle(ToolID::Cursor);
    EXPECT_EQ(flow().pickedTools(), QSet<ToolID>()); // an empty set stays, not reseeded
}

TEST_F(OnboardingFlowTest, ApplyingPicksChangesTheEnabledToolsAndShowsTheReview)
{
    makeFolder(QStringLiteral(".claude/projects"));
    makeFolder(QStringLiteral(".gemini"));
    enable({ToolID::Gemini, ToolID::OpenRouter});
    flow().go(Step::Tools);
    flow().setPickedTools(QSet<ToolID>{ToolID::Claude, ToolID::Codex});
    flow().primaryAction();
    EXPECT_EQ(flow().step(), Step::Tools);
    EXPECT_TRUE(flow().toolsReviewing());
    EXPECT_EQ(flow().primaryTitle(), QStringLiteral("Continue"));
    // Gemini was found, enabled and unpicked: off. OpenRouter is not found: left on.
    EXPECT_EQ(model().enabledToolIDs(),
              (QSet<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::OpenRouter}));
    EXPECT_TRUE(toolsStep().isReviewing());
    EXPECT_EQ(toolsStep().title(), QStringLiteral("Almost there"));
    EXPECT_EQ(toolsStep().subtitle(), QStringLiteral("One tool needs one more step. You can also "
                                                     "do it later in Settings."));
}

TEST_F(OnboardingFlowTest, BackLeavesTheReviewFirstThenThePage)
{
    flow().go(Step::Tools);
    flow().setPickedTools(QSet<ToolID>{ToolID::Claude});
    flow().primaryAction();
    ASSERT_TRUE(flow().toolsReviewing());
    flow().goBack();
    EXPECT_EQ(flow().step(), Step::Tools);
    EXPECT_FALSE(flow().toolsReviewing());
    EXPECT_FALSE(toolsStep().isReviewing());
    EXPECT_EQ(flow().primaryTitle(), QStringLiteral("Set up 1 tool"));
    flow().goBack();
    nextTurn();
    EXPECT_EQ(flow().step(), Step::Welcome);
}

TEST_F(OnboardingFlowTest, ALateAdvanceFromNotificationsDoesNothing)
{
    flow().go(Step::Notifications);
    flow().go(Step::Done);
    flow().advance(Step::Notifications);
    EXPECT_EQ(flow().step(), Step::Done);
    flow().advance(Step::Done);
    EXPECT_EQ(flow().step(), Step::Done);
}

TEST_F(OnboardingFlowTest, ASignInFromACardTurnsTheToolOnAndCountsItAsFound)
{
    flow().go(Step::Tools);
    flow().setPickedTools(QSet<ToolID>{ToolID::Mistral});
    flow().primaryAction();
    EXPECT_EQ(toolsStep().status(ToolID::Mistral), ToolSetupStatus::NotSetUp); // on, not found
    QCoro::waitFor(toolsStep().connect(ToolID::Mistral));
    EXPECT_EQ(m_signIns, QList<ToolID>{ToolID::Mistral});
    EXPECT_TRUE(toolsStep().justConnected().contains(ToolID::Mistral));
    EXPECT_TRUE(tool(ToolID::Mistral).refreshed); // its card gets a reading
    EXPECT_FALSE(toolsStep().connecting().has_value());
    EXPECT_EQ(toolsStep().title(), QStringLiteral("You're set up"));
}

TEST_F(OnboardingFlowTest, AFailedSignInMarksTheCardAndLeavesTheToolAlone)
{
    m_signInSucceeds = false;
    flow().go(Step::Tools);
    flow().setPickedTools(QSet<ToolID>{ToolID::Claude});
    flow().primaryAction();
    enable({});
    QCoro::waitFor(toolsStep().connect(ToolID::Claude));
    EXPECT_EQ(toolsStep().connectFailed(), ToolID::Claude);
    EXPECT_FALSE(model().enabledToolIDs().contains(ToolID::Claude));
    EXPECT_EQ(toolsStep().status(ToolID::Claude), ToolSetupStatus::NotSetUp);
}

TEST_F(OnboardingFlowTest, TheCardsButtonsTurnOnOrOpenSettings)
{
    makeFolder(QStringLiteral(".gemini"));
    flow().go(Step::Tools);
    flow().setPickedTools(QSet<ToolID>{ToolID::Gemini, ToolID::OpenRouter});
    flow().primaryAction();
    enable({ToolID::OpenRouter}); // Gemini turned off again, as from the settings window
    QList<ToolDetailCard*> cards;
    for (ToolDetailCard* card : toolsStep().findChildren<ToolDetailCard*>()) {
        if (card->isVisibleTo(&toolsStep())) {
            cards.append(card);
        }
    }
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->state().tool, ToolID::Gemini);
    EXPECT_EQ(cards[0]->actionButton()->text(), QStringLiteral("Turn On"));
    EXPECT_EQ(cards[1]->actionButton()->text(), QStringLiteral("Open in Settings"));
    cards[1]->actionButton()->click();
    EXPECT_EQ(m_settingsOpened, QList<ToolID>{ToolID::OpenRouter});
    cards[0]->actionButton()->click();
    EXPECT_TRUE(model().enabledToolIDs().contains(ToolID::Gemini));
    EXPECT_EQ(toolsStep().status(ToolID::Gemini), ToolSetupStatus::Ready);
}

// The long dot moves to the new step over 0.22 s, easing in and out; the row keeps its width.
TEST(ProgressDotsTest, TheLongDotEasesToTheNewStep)
{
    ProgressDots dots(4, 0);
    EXPECT_DOUBLE_EQ(dots.dotWidth(0), 18.0);
    EXPECT_DOUBLE_EQ(dots.dotWidth(1), 6.0);
    dots.setCurrent(1);
    QVariantAnimation* motion = dots.motion();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    EXPECT_EQ(motion->duration(), 220);
    EXPECT_EQ(motion->easingCurve(), kit::easeInOut());
    EXPECT_DOUBLE_EQ(dots.dotWidth(0), 18.0);
    motion->setCurrentTime(110);
    EXPECT_DOUBLE_EQ(dots.dotWidth(0) + dots.dotWidth(1), 24.0);
    EXPECT_GT(dots.dotWidth(1), 6.0);
    EXPECT_LT(dots.dotWidth(1), 18.0);
    motion->setCurrentTime(220);
    EXPECT_DOUBLE_EQ(dots.dotWidth(0), 6.0);
    EXPECT_DOUBLE_EQ(dots.dotWidth(1), 18.0);
    EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 2 of 4"));
}

TEST(ProgressDotsTest, SaysWhichStepOfHowMany)
{
    EXPECT_EQ(ProgressDots::accessibilityText(0, 4), QStringLiteral("Step 1 of 4"));
    EXPECT_EQ(ProgressDots::accessibilityText(3, 4), QStringLiteral("Step 4 of 4"));
}

// A tile's reading sets its digits in cells: with a font whose "1" and "8" differ, what follows
// the first digit of "18%" stands where it stands in "88%".
TEST(PickTileTest, TheReadingsDigitsStandInCells)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    const auto tile = [](const char* note) {
        PickTile shown(core::ToolID::Claude, false, QString::fromLatin1(note));
        shown.resize(160, 40);
        return shown.grab().toImage();
    };
    const double cell = quillmere::testing::widestDigit(onboardingStyle::font(10, QFont::Medium));
    // The text starts 35 points in, past the icon; the tick takes the last 24.
    const QImage eighteen = tile("18%");
    const qreal ratio = eighteen.devicePixelRatio();
    const int left = static_cast<int>(std::ceil((35 + cell + 1) * ratio));
    const QRect rest(left, 0, static_cast<int>((160 - 24) * ratio) - left, eighteen.height());
    EXPECT_EQ(eighteen.copy(rest), tile("88%").copy(rest));
}

} // namespace
} // namespace quillmere::ui::onboarding
