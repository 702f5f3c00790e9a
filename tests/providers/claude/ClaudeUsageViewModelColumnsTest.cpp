/*
 * Checks how the view model turns stored menu bar slots and usage limits into the two columns
 * shown, and how window resets drive its display epoch. The fixture builds a real view model over
 * in-memory services and a manual clock. Column tests write preferences before makeModel() and
 * then hand limits to setUsageLimits(), so the slot in effect can differ from the stored one.
 * Reset tests call start() before setting limits, then move the clock and read the epoch straight
 * after, with no event loop in between.
 */
#include "ClaudeLimitsSamples.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/KeychainService.h"
#include "support/TempHome.h"
#include "system/CloudKeyValueStore.h"
#include "system/MemorySecretStore.h"
#include "system/ProgramLocator.h"
#include "system/RecordingDesktopServices.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::claude {
namespace {

using samples::window;

// Names which windows a case has instead of holding a built UsageLimits, so that the limits are
// made inside the test body by columnsLimitsOf().
enum class Limits { None, Both, WeeklyOnly };

// Session 42 % and weekly 30 %, or a weekly window (with Fable) alone.
std::optional<UsageLimits> columnsLimitsOf(Limits kind)
{
    // Without a default label, a compiler can warn when a new enumerator is not handled here.
    switch (kind) {
    case Limits::None:
        return std::nullopt;
    case Limits::Both:
        // The second argument of window() is the seconds from kNow to the reset: 9000 is 2.5 hours
        // and 302400 is 3.5 days, half a week.
        return samples::limits({{QStringLiteral("five_hour"), window(42, 9000)},
                                {QStringLiteral("seven_day"), window(30, 302400)}});
    case Limits::WeeklyOnly:
        // The missing five_hour entry is what makes session slots unavailable and sets off the
        // remapping the WeeklyOnly cases look at.
        return samples::limits({{QStringLiteral("seven_day"), window(30, 302400)},
                                {QStringLiteral("seven_day_fable"), window(12, 302400)}});
    }
    // Reached by none of the enumerators; it gives the function a value on the path a compiler
    // still sees after the switch.
    return std::nullopt;
}

// A view model on a manual clock and private preferences, without credentials; `primary`
// decides whether start() takes effect.
class ClaudeColumnsFixture : public ::testing::Test {
protected:
    // A second call in one test builds the new model before the assignment destroys the old one,
    // so for a moment both use the same clock, preferences and keychain.
    void makeModel(bool primary = false)
    {
        ClaudeUsageViewModel::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.keychain = &m_keychain;
        environment.authMonitor = &m_monitor;
        environment.cloud = &m_cloud;
        environment.home = m_home.path();
        // Captured by value because the model calls this long after makeModel() has returned and
        // its parameter is gone.
        environment.hasPrimaryAccount = [primary] { return primary; };
        environment.parseTranscripts = false;
        m_model = std::make_unique<ClaudeUsageViewModel>(std::move(environment));
    }

    // Order matters in these members: the home comes first because the preferences, keychain and
    // monitor take paths from it. The model comes last, so it is destroyed first, while the
    // objects its environment points to still exist.
    quillmere::testing::TempHome m_home;
    // Starts at the instant the sample windows count their resets from, so advancing by a window's
    // offset lands exactly on its reset.
    base::ManualClock m_clock{samples::kNow};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    system::RecordingDesktopServices m_desktop;
    // No Claude Code on the search path: the sign-in probe finds nothing to run.
    ClaudeCodeAuthMonitor m_monitor{system::ProgramLocator(m_home.path(), QString()), m_home.path(),
                                    m_clock, m_desktop};
    system::CloudKeyValueStore m_cloud;
    std::unique_ptr<ClaudeUsageViewModel> m_model;
};

// One row: what is stored, which windows exist, and what the right column should then be. An
// effective slot without a text is valid: in WeeklyWithoutLimits the slot stays in effect, but
// there is no percentage to show, hence no segment.
struct ColumnCase {
    const char* name;
    QString left;
    std::optional<QString> right; // nullopt: never stored
    Limits limits;
    // Expected from effectiveRightColumn(); nullopt means that no right column is in effect.
    std::optional<QString> effective;
    std::optional<QString> text; // of the right segment
};

class ClaudeRightColumnTest : public ClaudeColumnsFixture,
                              public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ClaudeRightColumnTest, ShowsTheRightSlotInEffect)
{
    const ColumnCase& c = GetParam();
    m_preferences.setString(QStringLiteral("QM.claude.menuBar.left"), c.left);
    // Skipping the write, instead of storing an empty string, leaves the key absent, so the
    // default for a missing choice is tested.
    if (c.right) {
        m_preferences.setString(QStringLiteral("QM.claude.menuBar.right"), *c.right);
    }
    makeModel();
    m_model->setUsageLimits(columnsLimitsOf(c.limits));

    EXPECT_EQ(m_model->effectiveRightColumn(), c.effective);
    const std::optional<core::MenuBarSegment> segment = m_model->rightColumnSegment();
    // Must be an ASSERT: it stops the test on a mismatch, so the dereference of c.text below
    // happens only when a text is expected.
    ASSERT_EQ(segment.has_value(), c.text.has_value());
    if (segment) {
        EXPECT_EQ(segment->text, *c.text);
    }
    // The stored choice stays whatever the menu bar makes of it.
    EXPECT_EQ(m_model->columnState().rightRaw(), c.right.value_or(QStringLiteral("off")));
}

const QString kSessionRate = QStringLiteral("sessionPercentWithRate");
const QString kWeeklyRate = QStringLiteral("weeklyPercentWithRate");

// The WeeklyOnly rows show the remapping. A stored left of sessionPercentWithRate becomes
// weeklyPercentWithRate, so a right weeklyPercent would repeat it and is dropped; with
// weeklyPercentWithRate stored as left, nothing was remapped and the same right slot stays. A
// right sessionPercentWithRate also turns into the weekly rate slot, equals the left one and
// vanishes, while sessionTime becomes weeklyPercentAndTime and is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClaudeRightColumnTest,
    ::testing::Values(
        ColumnCase{"NothingStored", kSessionRate, std::nullopt, Limits::Both, std::nullopt,
                   std::nullopt},
        ColumnCase{"Off", kSessionRate, QStringLiteral("off"), Limits::Both, std::nullopt,
                   std::nullopt},
        ColumnCase{"UnknownSlot", kSessionRate, QStringLiteral("tokensToday"), Limits::Both,
                   std::nullopt, std::nullopt},
        ColumnCase{"SameAsLeft", kSessionRate, kSessionRate, Limits::Both, std::nullopt,
                   std::nullopt},
        ColumnCase{"Weekly", kSessionRate, QStringLiteral("weeklyPercent"), Limits::Both,
                   QStringLiteral("weeklyPercent"), QStringLiteral("W: 30%")},
        ColumnCase{"WeeklyWithoutLimits", kSessionRate, QStringLiteral("weeklyPercent"),
                   Limits::None, QStringLiteral("weeklyPercent"), std::nullopt},
        ColumnCase{"WeeklyOnlyRepeatsRemappedLeft", kSessionRate, QStringLiteral("weeklyPercent"),
                   Limits::WeeklyOnly, std::nullopt, std::nullopt},
        ColumnCase{"WeeklyOnlySessionBecomesLeft", kWeeklyRate,
                   QStringLiteral("sessionPercentWithRate"), Limits::WeeklyOnly, std::nullopt,
                   std::nullopt},
        ColumnCase{"WeeklyOnlyKeepsFable", kSessionRate, QStringLiteral("fablePercent"),
                   Limits::WeeklyOnly, QStringLiteral("fablePercent"), QStringLiteral("F: 12%")},
        ColumnCase{"WeeklyOnlyStoredWeeklyLeft", kWeeklyRate, QStringLiteral("weeklyPercent"),
                   Limits::WeeklyOnly, QStringLiteral("weeklyPercent"), QStringLiteral("W: 30%")},
        ColumnCase{"WeeklyOnlyRemapsSessionTime", QStringLiteral("weeklyAndFable"),
                   QStringLiteral("sessionTime"), Limits::WeeklyOnly,
                   QStringLiteral("weeklyPercentAndTime"), QStringLiteral("W: 30%")}),
    [](const ::testing::TestParamInfo<ColumnCase>& param) {
        // GoogleTest appends this to the test's name, so row names must be unique and hold only
        // letters, digits and underscores.
        return std::string(param.param.name);
    });

TEST_F(ClaudeColumnsFixture, LeftColumnIsTheSlotInEffect)
{
    // An unknown left slot falls back to sessionPercentWithRate, unlike an unknown right slot,
    // which leaves that column out.
    m_preferences.setString(QStringLiteral("QM.claude.menuBar.left"), QStringLiteral("bogus"));
    makeModel();
    EXPECT_EQ(m_model->leftColumn(), kSessionRate);
    // The same model must follow new limits: once the session window is gone, the fallback itself
    // is remapped to the weekly rate slot.
    m_model->setUsageLimits(columnsLimitsOf(Limits::WeeklyOnly));
    EXPECT_EQ(m_model->leftColumn(), kWeeklyRate);
    EXPECT_FALSE(m_model->availableColumns().contains(kSessionRate));
    EXPECT_FALSE(m_model->availableColumns().contains(QStringLiteral("off")));
}

TEST_F(ClaudeColumnsFixture, LegacyMigrationTurnsTheRightColumnOff)
{
    // A right slot is stored beside the old display mode to show that the migration overrides it:
    // timeRemaining becomes left sessionTime, and "off" replaces weeklyPercent both in the state
    // and in the preferences.
    m_preferences.setString(QStringLiteral("QM.claude.menuBar.right"),
                            QStringLiteral("weeklyPercent"));
    m_preferences.setString(QStringLiteral("QM.claude.menuBarDisplayMode"),
                            QStringLiteral("timeRemaining"));
    makeModel();
    EXPECT_EQ(m_model->menuBarLeftRaw(), QStringLiteral("sessionTime"));
    EXPECT_EQ(m_model->columnState().rightRaw(), QStringLiteral("off"));
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.claude.menuBar.right")),
              QStringLiteral("off"));
}

// The session resets at 600 s and the week at 3600 s. The epoch is 0 at 599 s, 1 at 600 s and 2 at
// 3600 s, which also proves that the next boundary is scheduled after the first has passed.
TEST_F(ClaudeColumnsFixture, ResetEpochRisesAtEachResetWhileStarted)
{
    makeModel(/*primary=*/true);
    m_model->start();
    m_model->setUsageLimits(samples::limits({{QStringLiteral("five_hour"), window(95, 600)},
                                             {QStringLiteral("seven_day"), window(30, 3600)}}));
    int redraws = 0;
    // Connected after the limits are set, so the count covers only changes brought about by the
    // clock.
    QObject::connect(m_model.get(), &ClaudeUsageViewModel::resetDisplayEpochChanged, m_model.get(),
                     [&redraws] { ++redraws; });

    m_clock.advance(599);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 0);
    m_clock.advance(1);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 1);
    EXPECT_EQ(redraws, 1);
    m_clock.advance(3000);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 2);
    // Nothing further ahead: no more wakes.
    m_clock.advance(7 * 86400);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 2);
    EXPECT_EQ(redraws, 2);
}

// The last reply moves the reset from 600 s to 1200 s. Had the two earlier replies left their
// wakes behind, the epoch would already have risen at 600 s; instead it rises once, at 1200 s.
TEST_F(ClaudeColumnsFixture, NewLimitsReplaceTheBoundaryInsteadOfAddingOne)
{
    makeModel(/*primary=*/true);
    m_model->start();
    m_model->setUsageLimits(samples::limits({{QStringLiteral("five_hour"), window(40, 600)}}));
    m_model->setUsageLimits(samples::limits({{QStringLiteral("five_hour"), window(41, 600)}}));
    m_model->setUsageLimits(samples::limits({{QStringLiteral("five_hour"), window(10, 1200)}}));

    m_clock.advance(600);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 0);
    m_clock.advance(600);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 1);
}

TEST_F(ClaudeColumnsFixture, NoResetWakesWhileStopped)
{
    makeModel(/*primary=*/false); // start() does nothing without a primary account
    m_model->start();
    m_model->setUsageLimits(samples::limits({{QStringLiteral("five_hour"), window(40, 600)}}));
    // The limits do hold a future reset here, so the missing task is due to the model not having
    // started.
    EXPECT_FALSE(m_model->hasResetBoundaryTask());

    makeModel(/*primary=*/true);
    m_model->start();
    m_model->setUsageLimits(samples::limits({{QStringLiteral("five_hour"), window(40, 600)}}));
    // Stopping must cancel a boundary that is already scheduled; the advance to 600 s then
    // confirms that the epoch stays at 0.
    m_model->stop();
    EXPECT_FALSE(m_model->hasResetBoundaryTask());
    m_clock.advance(600);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 0);
}

} // namespace
} // namespace quillmere::providers::claude
