/*
 * Checks the usage pool settings pane and the UsagePoolChoice helpers that word and round its
 * readings. Two tables feed plain inputs to the helpers, with no widget built. The pane tests
 * share a fixture whose pane() stores the offered subscriptions, hands them and a fixed clock to a
 * new pane, rebuilds it and lets it settle; the tests then read its labels, tiles and menu bar
 * switch. The user's choice lives in the fixture's account preferences, not in the pane, so it
 * outlasts a pane that is replaced. pane() must run before m_pane or labelText() is used.
 */
#include "ui/settings/accounts/UsagePoolPane.h"

#include "SettingsViewFixture.h"
#include "accounts/AccountPreferences.h"
#include "support/TableTest.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/UsagePoolChoice.h"

#include <QLabel>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using providers::claude::UsagePoolAccountInput;
using providers::claude::UsagePoolWindowInput;

// The id doubles as the title, so the "c" in an expected tile name is also the id that the
// preferences store.
UsagePoolAccountInput poolInput(const char* id, QList<UsagePoolWindowInput> windows,
                                bool connected = true, const char* provider = "Claude")
{
    UsagePoolAccountInput input;
    input.id = QString::fromUtf8(id);
    input.title = QString::fromUtf8(id);
    input.providerName = QString::fromUtf8(provider);
    input.isConnected = connected;
    input.windows = std::move(windows);
    return input;
}

UsagePoolWindowInput poolWindow(const char* label, double used)
{
    // One label fills the first two members and the last two are fixed, so the cases differ in
    // label and use alone.
    return {QString::fromUtf8(label), QString::fromUtf8(label), used, 50.0, 3600.0};
}

struct StatusCase {
    // Becomes part of the GoogleTest name, so it must be unique within its table and made of
    // letters, digits and underscores.
    const char* name;
    UsagePoolAccountInput input;
    const char* status;
    bool warns;
};

// The highest window is shown, held to 0 to 100 and rounded with halves going up: 42.5 reads 43%,
// 42.49 reads 42%, 130 reads 100% and -5 reads 0%. With 150 and 100 both windows read 100%, and
// the first listed gives the name. The two rows that warn are those without a reading: no sign-in,
// and no windows.
const StatusCase kStatusCases[] = {
    {"NotConnected", poolInput("a", {poolWindow("Weekly", 10)}, false), "Sign-in needed", true},
    {"NoWindows", poolInput("a", {}), "Waiting for data", true},
    {"HalfRoundsUp", poolInput("a", {poolWindow("Weekly", 42.5)}), "43% \u00B7 Weekly", false},
    {"BelowHalfRoundsDown", poolInput("a", {poolWindow("Weekly", 42.49)}), "42% \u00B7 Weekly",
     false},
    {"OverFullShowsHundred", poolInput("a", {poolWindow("Session", 130)}), "100% \u00B7 Session",
     false},
    {"NegativeShowsZero", poolInput("a", {poolWindow("Session", -5)}), "0% \u00B7 Session", false},
    {"HighestWindowWins", poolInput("a", {poolWindow("Session", 20), poolWindow("Weekly", 61)}),
     "61% \u00B7 Weekly", false},
    {"EqualWindowsNameTheFirst",
     poolInput("a", {poolWindow("Session", 150), poolWindow("Weekly", 100)}), "100% \u00B7 Session",
     false},
};

class UsagePoolStatusTest : public ::quillmere::testing::TableTest<StatusCase> {};

TABLE_TEST_P(UsagePoolStatusTest, NamesTheShownWindow)
{
    EXPECT_EQ(UsagePoolChoice::statusText(GetParam().input), QString::fromUtf8(GetParam().status));
    EXPECT_EQ(UsagePoolChoice::statusWarns(GetParam().input), GetParam().warns);
}

INSTANTIATE_TABLE(Cases, UsagePoolStatusTest, kStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct RoundingCase {
    const char* name;
    double percent;
    qint64 whole;
};

// wholePercent() rounds but does not hold the value to a range: 130.2 gives 130, where
// statusText() shows 130 as 100%. A half moves away from zero on both sides, so -2.5 gives -3.
const RoundingCase kRoundingCases[] = {
    {"HalfAwayFromZero", 42.5, 43},
    {"JustBelowHalf", 42.4999, 42},
    {"Whole", 7.0, 7},
    {"NegativeHalf", -2.5, -3},
    {"Zero", 0.0, 0},
    {"OverHundred", 130.2, 130},
};

class UsagePoolRoundingTest : public ::quillmere::testing::TableTest<RoundingCase> {};

TABLE_TEST_P(UsagePoolRoundingTest, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(UsagePoolChoice::wholePercent(GetParam().percent), GetParam().whole);
}

INSTANTIATE_TABLE(Cases, UsagePoolRoundingTest, kRoundingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class UsagePoolPaneTest : public testing::SettingsViewFixture {
protected:
    // A second call replaces the pane, so references and tile pointers taken before it are no
    // longer valid. The preferences are left alone, which lets a test reopen the pane on a stored
    // choice.
    UsagePoolPane& pane(QList<UsagePoolAccountInput> offered)
    {
        m_offered = std::move(offered);
        m_pane = std::make_unique<UsagePoolPane>(model());
        // Reads m_offered at the time of the call, so a test can edit the list and have the pane
        // pick it up without a new pane. Both hooks are set before rebuild(), so the first drawing
        // already uses them.
        m_pane->inputs = [this](base::Instant) { return m_offered; };
        m_pane->now = [] { return base::Instant{1'800'000'000.0}; };
        m_pane->resize(560, 700);
        m_pane->rebuild();
        settle();
        return *m_pane;
    }

    QString labelText(const char* name)
    {
        auto* label = m_pane->findChild<QLabel*>(QString::fromUtf8(name));
        // The marker lets a test assert that a label does not exist, which an empty string could
        // not tell from a label without text.
        return label ? label->text() : QStringLiteral("<none>");
    }

    QList<UsagePoolAccountInput> m_offered;
    std::unique_ptr<UsagePoolPane> m_pane;
};

TEST_F(UsagePoolPaneTest, WithoutSubscriptionsAsksForTwoAndKeepsTheMenuBarSwitchOff)
{
    m_accountPreferences.setShowUsagePoolInMenuBar(true);
    pane({});
    EXPECT_EQ(labelText("selectedCount"), QStringLiteral("0 selected"));
    EXPECT_EQ(labelText("noSubscriptions"),
              QStringLiteral("Connect a Claude or Codex subscription to build a pool."));
    EXPECT_EQ(labelText("poolSubtitle"), QStringLiteral("Choose at least two subscriptions"));
    EXPECT_EQ(labelText("poolNote"), QStringLiteral("Choose at least two below. Once you choose, "
                                                    "new accounts are not added automatically."));
    // The preference was stored as on, yet the switch reads off and is disabled, since there is
    // nothing to pool.
    EXPECT_FALSE(m_pane->menuBarSwitch()->isChecked());
    EXPECT_FALSE(m_pane->menuBarSwitch()->isEnabled());
    EXPECT_EQ(m_pane->menuBarSwitch()->toolTip(),
              QStringLiteral("Select at least two subscriptions first."));
}

TEST_F(UsagePoolPaneTest, NeverChosenSelectsAllAndTheFirstClickKeepsTheOthers)
{
    // No choice is stored yet, so the three offered tiles start selected, even c, which has no
    // windows. Clicking a then stores the rest, {b, c}, as an explicit choice.
    pane({poolInput("a", {poolWindow("Weekly", 30)}), poolInput("b", {poolWindow("Weekly", 60)}),
          poolInput("c", {}, true, "Codex")});
    ASSERT_EQ(m_pane->tiles().size(), 3);
    EXPECT_TRUE(m_pane->tiles().at(2)->isSelected());
    EXPECT_EQ(m_pane->tiles().at(2)->accessibleName(),
              QStringLiteral("Remove Codex c from Usage Pool"));
    EXPECT_EQ(labelText("poolSubtitle"), QStringLiteral("3 subscriptions balanced together"));
    m_pane->tiles().at(0)->click();
    settle();
    EXPECT_TRUE(m_accountPreferences.usagePoolMembershipChosen());
    EXPECT_EQ(m_accountPreferences.usagePoolMemberIDs(),
              (QSet<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    // A subscription offered later stays out once the user has chosen.
    pane({poolInput("a", {}), poolInput("b", {}), poolInput("c", {}), poolInput("d", {})});
    EXPECT_FALSE(m_pane->tiles().at(3)->isSelected());
    // The name tells what a click would do: Add while the tile is unselected, Remove while it is
    // selected.
    EXPECT_EQ(m_pane->tiles().at(3)->accessibleName(),
              QStringLiteral("Add Claude d to Usage Pool"));
}

TEST_F(UsagePoolPaneTest, OneSelectedShowsNoReadingAndTheMenuBarSwitchOffThoughStoredOn)
{
    m_accountPreferences.setShowUsagePoolInMenuBar(true);
    // Taking a out of the offered {a, b} leaves b as the one stored member, hence "1 selected"
    // once the pane opens.
    m_accountPreferences.setUsagePoolMember(QStringLiteral("a"), false,
                                            {QStringLiteral("a"), QStringLiteral("b")});
    pane({poolInput("a", {poolWindow("Weekly", 30)}), poolInput("b", {poolWindow("Weekly", 60)})});
    EXPECT_EQ(labelText("selectedCount"), QStringLiteral("1 selected"));
    EXPECT_EQ(labelText("poolUsed"), QStringLiteral("<none>"));
    EXPECT_FALSE(m_pane->menuBarSwitch()->isChecked());
    // Showing the switch as off must not write back to the preferences.
    EXPECT_TRUE(m_accountPreferences.showUsagePoolInMenuBar());
}

TEST_F(UsagePoolPaneTest, TwoWithoutDataWaitForIt)
{
    // b is not signed in but still counts as selected, as no choice was stored. The switch follows
    // the count of two, not the presence of data.
    pane({poolInput("a", {}), poolInput("b", {}, false)});
    EXPECT_EQ(labelText("poolNote"),
              QStringLiteral("Waiting for usage data from the selected subscriptions."));
    EXPECT_TRUE(m_pane->menuBarSwitch()->isEnabled());
}

// The pool's combined use sets its digits in cells, so it keeps its width as the use changes
// whatever the font.
TEST_F(UsagePoolPaneTest, TheCombinedUseSetsItsDigitsInCells)
{
    pane({poolInput("a", {poolWindow("Weekly", 30)}), poolInput("b", {poolWindow("Weekly", 60)})});
    const auto* used = dynamic_cast<const kit::ElidedLabel*>(
        m_pane->findChild<QLabel*>(QStringLiteral("poolUsed")));
    // Null covers both a missing label and one of another type, since the cast of a null pointer
    // is null.
    ASSERT_NE(used, nullptr);
    EXPECT_TRUE(used->hasMonospacedDigits());
    EXPECT_TRUE(used->text().endsWith(QStringLiteral("% used")));
}

TEST_F(UsagePoolPaneTest, NewReadingsRedrawTheTiles)
{
    pane({poolInput("a", {poolWindow("Weekly", 30)}), poolInput("b", {})});
    // Edits the list behind the inputs hook and sends the signal with no rebuild() call, so the
    // pane itself has to react. The tile is looked up after settle(), not held across the redraw.
    m_offered[0].windows = {poolWindow("Weekly", 70)};
    Q_EMIT model().readingsChanged();
    settle();
    ASSERT_EQ(m_pane->tiles().size(), 2);
    auto* status = m_pane->tiles().at(0)->findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Claude \u00B7 70% \u00B7 Weekly"));
}

// A click eases the pane from its old look to the new over 0.16 s, in and out: the picture of
// the old look starts opaque over the tiles, which already show the new choice.
TEST_F(UsagePoolPaneTest, AClickEasesTheTileToItsNewLook)
{
    pane({poolInput("a", {poolWindow("Weekly", 30)}), poolInput("b", {poolWindow("Weekly", 60)})});
    // Qt then treats the pane as shown without putting a window on the screen.
    m_pane->setAttribute(Qt::WA_DontShowOnScreen);
    m_pane->show();
    m_pane->tiles().at(0)->click();
    // No settle() comes before these checks, so the fade is caught at its start while the
    // selection has already changed.
    EXPECT_FALSE(m_pane->tiles().at(0)->isSelected());
    QVariantAnimation* fade = kit::crossFadeAnimation(*m_pane);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 160);
    EXPECT_EQ(fade->easingCurve(), kit::easeInOut());
    EXPECT_EQ(fade->startValue().toDouble(), 1.0);
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(fade->currentValue().toDouble(), 1.0);
    fade->setCurrentTime(80); // half the time is half the way on the symmetric curve
    EXPECT_NEAR(fade->currentValue().toDouble(), 0.5, 1e-3);
    // Reaching the full 160 ms ends the animation; settle() comes before asking whether a fade is
    // left.
    fade->setCurrentTime(160);
    settle();
    EXPECT_FALSE(kit::isCrossFading(*m_pane));
}

TEST_F(UsagePoolPaneTest, UnderReducedMotionAndForNewReadingsTheTilesChangeAtOnce)
{
    pane({poolInput("a", {poolWindow("Weekly", 30)}), poolInput("b", {poolWindow("Weekly", 60)})});
    m_pane->setAttribute(Qt::WA_DontShowOnScreen);
    m_pane->show();
    // The check follows without settle(), so a fade started by the signal would still be running
    // and be seen.
    Q_EMIT model().readingsChanged();
    EXPECT_FALSE(kit::isCrossFading(*m_pane));

    // Must be set before the click, as the click is what would start the fade. The selection still
    // has to change.
    m_pane->setProperty(kReduceMotionProperty, true);
    m_pane->tiles().at(0)->click();
    EXPECT_FALSE(m_pane->tiles().at(0)->isSelected());
    EXPECT_FALSE(kit::isCrossFading(*m_pane));
}

} // namespace
} // namespace quillmere::ui::settings
