/*
 * Drives the notifier down its two paths and counts the notices that reach a recording center.
 * Provider readings go through observeProviders, where a full percent marks a tool as pending and
 * a clear drop announces it; Codex goes through observeCodex, where the reset time of a full
 * window decides. The fixture's notifier, clock, preferences and center are shared by the steps of
 * a test, so the order of readings matters: a reset is announced only if the same notifier saw the
 * full reading first.
 */
#include "providers/common/ProviderResetNotifier.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "providers/codex/CodexRateLimits.h"
#include "support/PostingDiagnostics.h"
#include "support/TableTest.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/RecordingNotificationCenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::providers {
namespace {

using core::ToolID;
using providers::codex::CodexRateLimits;

// A view model reduced to what the notifier reads.
class FakeTool final : public core::ToolProvider {
public:
    explicit FakeTool(ToolID tool)
        : m_tool(tool)
    {
    }

    double percent = 0.0;
    // Set to false, this makes hasUsableReading report that percent means nothing at the moment.
    bool usable = true;

    ToolID toolID() const override { return m_tool; }
    void start() override {}
    void stop() override {}
    // Does no work: tests set percent directly and hand the tool to the notifier.
    QCoro::Task<> refresh() override { co_return; }
    bool isConfigured() const override { return true; }
    bool hasUsableReading() const override { return usable; }
    std::optional<base::Instant> lastUpdated() const override { return std::nullopt; }
    QString menuBarText() const override { return {}; }
    QString menuBarDelta() const override { return {}; }
    bool isUnderRate() const override { return false; }
    double usagePercent() const override { return percent; }
    core::MenuBarDangerLevel dangerLevel() const override { return {}; }
    std::optional<QString> blockedCountdownText() const override { return std::nullopt; }
    std::optional<base::Instant> blockedUntil() const override { return std::nullopt; }
    void openDashboard() override {}

private:
    ToolID m_tool;
};

class ProviderResetNotifierTest : public ::testing::Test {
protected:
    // Feeds `tool` one reading after another through the provider path.
    void readProvider(FakeTool& tool, double percent)
    {
        tool.percent = percent;
        // The tool goes in by pointer, and one FakeTool is changed between calls, so a change is
        // seen only because the notifier keeps its own state per tool.
        notifier.observeProviders({&tool});
    }

    QStringList titles() const
    {
        QStringList result;
        for (const system::NotificationRequest& request : notices.added()) {
            result.append(request.title);
        }
        return result;
    }

    // Declaration order matters from here on: the preferences file lives in this directory, the
    // center uses the clock, the diagnostics post to the center, and the notifier holds raw
    // pointers to several of them. Being last, the notifier is built last and destroyed first.
    QTemporaryDir dir;
    base::Preferences preferences{dir.filePath(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences accountPreferences{preferences};
    base::ManualClock clock;
    system::RecordingNotificationCenter notices{clock};
    // A desktop with a notification service: announcements pass straight to the center.
    std::unique_ptr<system::NotificationDiagnosticsService> diagnostics =
        quillmere::testing::diagnosticsPostingTo(notices);
    ProviderResetNotifier notifier{ProviderResetNotifier::Environment{
        &preferences, &accountPreferences, diagnostics.get(), &clock}};
};

// A run of provider-path readings and the titles posted after all of them.
struct ProviderCase {
    // Becomes the end of the test's name, so GoogleTest needs it to be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    // Fed in order to one notifier; the count is checked after the last one.
    std::vector<double> readings;
    int announcements;
};

// 100 and 130 count as full, 99.99 does not. After full, 98.5 announces and clears the mark, so a
// second 98.5 is silent, while 99.5 is still too close and keeps the mark for a later 98. NaN
// compares false with every number; it must neither clear the mark nor announce, so the 20 after
// it still does.
const ProviderCase kProviderCases[] = {
    {"FullThenBelow", {100, 98.5}, 1},
    {"FullThenBelowTwice", {100, 98.5, 98.5}, 1},
    {"BetweenNinetyNineAndFullWaits", {100, 99.5}, 0},
    {"BetweenThenBelow", {100, 99.5, 98}, 1},
    {"AlmostFullNeverMarks", {99.99, 50}, 0},
    {"NotANumberKeepsFull", {100, std::numeric_limits<double>::quiet_NaN(), 20}, 1},
    {"EachEpisodeOnce", {100, 20, 100, 20}, 2},
    {"OverTheLimitCounts", {130, 0}, 1},
};

// Joins the notifier fixture with a table row. GoogleTest builds a new fixture for each row, so no
// full mark carries over from one case to the next.
class ProviderPathTest : public ProviderResetNotifierTest,
                         public ::quillmere::testing::TableRow<ProviderCase> {};

TABLE_TEST_P(ProviderPathTest, AnnouncesOncePerReset)
{
    FakeTool cursor(ToolID::Cursor);
    for (const double reading : GetParam().readings) {
        readProvider(cursor, reading);
        // Spaces the readings a minute apart. In EachEpisodeOnce the two notices fall at 60 and
        // 180 seconds, so their identifiers, which end in the second, differ.
        clock.advance(60);
    }
    EXPECT_EQ(notices.added().size(), GetParam().announcements);
    for (const QString& title : titles()) {
        EXPECT_EQ(title, QStringLiteral("Cursor is available again"));
    }
}

INSTANTIATE_TABLE(Cases, ProviderPathTest, kProviderCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(ProviderResetNotifierTest, NamesThePrimaryAccountByItsLabel)
{
    // The key tool:cursor stands for the tool's primary account. Its label is joined to the tool
    // name by a middle dot in both title and body; without a label the title is just the tool
    // name.
    accountPreferences.setDisplayName(QStringLiteral("Work"), QStringLiteral("tool:cursor"));
    FakeTool cursor(ToolID::Cursor);
    readProvider(cursor, 100);
    readProvider(cursor, 10);
    ASSERT_EQ(notices.added().size(), 1);
    const system::NotificationRequest& request = notices.added().front();
    EXPECT_EQ(request.title, QStringLiteral("Cursor · Work is available again"));
    EXPECT_EQ(request.body,
              QStringLiteral("Your Cursor · Work limit has reset. You're good to go."));
    // The last part is the clock's time in whole seconds. This test doesn't move the clock, so it
    // is the starting time of ManualClock.
    EXPECT_EQ(request.identifier, QStringLiteral("qm.cursor.reset.1800000000"));
    EXPECT_TRUE(request.playsSound); // the desktop's usual sound
}

// The announcement goes through the notification diagnostics: with no answer yet on whether
// notices can be shown, it asks (looks for the service again) before adding the notice.
TEST_F(ProviderResetNotifierTest, AsksForPermissionBeforeTheFirstAnnouncement)
{
    bool running = false;
    int looks = 0;
    // The probe counts its calls and reports the current value of running. It never suspends, so
    // it has finished by the time the call returns and the test needs no event loop.
    system::NotificationDiagnosticsService undecided([&looks, &running]() -> QCoro::Task<bool> {
        ++looks;
        co_return running;
    });
    undecided.setNotificationCenter(&notices);
    // A second notifier is needed because the fixture's one posts through diagnostics that already
    // accept notices. For the same reason the readings below don't go through readProvider.
    ProviderResetNotifier asking(
        ProviderResetNotifier::Environment{&preferences, &accountPreferences, &undecided, &clock});
    // Setting up the service may already have looked, so only looks beyond this count prove that
    // the announcement asked.
    const int looksAtStart = looks;
    // From here a new look finds the service, so the notice can be added once the question is
    // answered.
    running = true;
    FakeTool cursor(ToolID::Cursor);
    cursor.percent = 100;
    asking.observeProviders({&cursor});
    cursor.percent = 10;
    asking.observeProviders({&cursor});

    EXPECT_GT(looks, looksAtStart);
    ASSERT_EQ(notices.added().size(), 1);
    EXPECT_EQ(notices.added().front().title, QStringLiteral("Cursor is available again"));
}

TEST_F(ProviderResetNotifierTest, OtherToolsUseTheirDisplayName)
{
    FakeTool zai(ToolID::Zai);
    readProvider(zai, 100);
    readProvider(zai, 0);
    // The display name is Z.ai, although the enumerator is Zai. The drop goes straight to 0, which
    // counts as a reset like any other low reading.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Z.ai is available again")});
}

TEST_F(ProviderResetNotifierTest, ResetWhileSwitchedOffIsNeverAnnounced)
{
    FakeTool cursor(ToolID::Cursor);
    readProvider(cursor, 100);
    // The reading of 20 taken while the switch is off uses up the full mark silently. If the mark
    // were kept, the next 20 after switching on would announce an old reset.
    preferences.setBool(QStringLiteral("QM.notifyOnProviderReset"), false);
    readProvider(cursor, 20);
    preferences.setBool(QStringLiteral("QM.notifyOnProviderReset"), true);
    readProvider(cursor, 20);
    EXPECT_TRUE(notices.added().isEmpty());
}

TEST_F(ProviderResetNotifierTest, ToolWithoutReadingKeepsItsState)
{
    FakeTool cursor(ToolID::Cursor);
    readProvider(cursor, 100);
    // An unusable reading comes with percent 0, which looks like a reset. It must be skipped
    // without clearing the full mark, so that the first usable 0 announces.
    cursor.usable = false;
    readProvider(cursor, 0);
    EXPECT_TRUE(notices.added().isEmpty());
    cursor.usable = true;
    readProvider(cursor, 0);
    EXPECT_EQ(notices.added().size(), 1);
}

TEST_F(ProviderResetNotifierTest, CodexIsNotJudgedByItsPercent)
{
    // The same 100 to 0 drop announces Cursor, but for Codex this path stays silent: observeCodex
    // handles it, and judging here too could announce one reset twice.
    FakeTool codex(ToolID::Codex);
    readProvider(codex, 100);
    readProvider(codex, 0);
    EXPECT_TRUE(notices.added().isEmpty());
}

TEST_F(ProviderResetNotifierTest, AnnouncementsInDifferentSecondsDoNotReplaceEachOther)
{
    FakeTool cursor(ToolID::Cursor);
    readProvider(cursor, 100);
    readProvider(cursor, 0);
    // The identifier ends in whole seconds, so 1.5 seconds is enough for a new one. With equal
    // identifiers the second notice would replace the first and one would be left.
    clock.advance(1.5);
    readProvider(cursor, 100);
    readProvider(cursor, 0);
    ASSERT_EQ(notices.deliveredNotifications().size(), 2);
    EXPECT_NE(notices.deliveredNotifications()[0].identifier,
              notices.deliveredNotifications()[1].identifier);
}

// The session goes into the primary window and the week into the secondary. By default the week is
// at 10 percent with no reset time, so only the session can become full.
CodexRateLimits codexLimits(double session, std::optional<base::Instant> sessionReset,
                            double weekly = 10, std::optional<base::Instant> weeklyReset = {})
{
    CodexRateLimits limits;
    limits.primary.rawUsedPercent = session;
    limits.primary.resetsAt = sessionReset;
    limits.secondary.rawUsedPercent = weekly;
    limits.secondary.resetsAt = weeklyReset;
    return limits;
}

TEST_F(ProviderResetNotifierTest, CodexIsAnnouncedOnceTheResetTimeHasPassed)
{
    const base::Instant twoPm = clock.now() + 3600;
    notifier.observeCodex(codexLimits(100, twoPm), clock.now());
    clock.advance(1800);
    // The percent has dropped to 3, but the reset is still half an hour away, so a lower reading
    // alone must not announce.
    notifier.observeCodex(codexLimits(3, twoPm), clock.now());
    EXPECT_TRUE(notices.added().isEmpty());
    // Lands exactly on the reset time, which already counts as passed.
    clock.setNow(twoPm);
    // This reading names the next reset, five hours on. The announcement therefore rests on the
    // reset time remembered from the full reading, and the repeated call finds nothing pending.
    notifier.observeCodex(codexLimits(3, twoPm + 18000), clock.now());
    notifier.observeCodex(codexLimits(3, twoPm + 18000), clock.now());
    ASSERT_EQ(notices.added().size(), 1);
    EXPECT_EQ(notices.added().front().title, QStringLiteral("Codex is available again"));
    EXPECT_TRUE(notices.added().front().identifier.startsWith(QStringLiteral("qm.codex.reset.")));
}

TEST_F(ProviderResetNotifierTest, CodexStaysQuietWhileSwitchedOffAndAfter)
{
    const base::Instant reset = clock.now() + 3600;
    notifier.observeCodex(codexLimits(100, reset), clock.now());
    preferences.setBool(QStringLiteral("QM.notifyOnProviderReset"), false);
    // The reset time passes while the switch is off. The observation that follows must drop the
    // pending window, or the last one, made with the switch on again, would announce it late.
    clock.setNow(reset);
    notifier.observeCodex(codexLimits(0, reset + 18000), clock.now());
    preferences.setBool(QStringLiteral("QM.notifyOnProviderReset"), true);
    notifier.observeCodex(codexLimits(0, reset + 18000), clock.now());
    EXPECT_TRUE(notices.added().isEmpty());
}

// Spend-limit texts: only a positive whole-text number adds the "spend" window, which keeps
// Codex pending while that window is full.
struct SpendCase {
    const char* name;
    const char* limitText;
    bool tracked;
};

// The text is neither trimmed nor searched for a number, so a leading blank, a currency sign or a
// unit rejects it. Zero reads as a number but is not positive.
const SpendCase kSpendCases[] = {
    {"Positive", "25", true},
    {"Fraction", "12.5", true},
    {"Zero", "0", false},
    {"Empty", "", false},
    {"LeadingBlank", " 25", false},
    {"Currency", "$25", false},
    {"TrailingText", "25 USD", false},
};

class CodexSpendLimitTest : public ProviderResetNotifierTest,
                            public ::quillmere::testing::TableRow<SpendCase> {};

TABLE_TEST_P(CodexSpendLimitTest, AddsTheSpendWindowOnlyForAPositiveNumber)
{
    // The session is at 10 percent, so the full spend window is the only thing that can make Codex
    // pending.
    CodexRateLimits limits = codexLimits(10, clock.now() + 3600);
    providers::codex::CodexSpendLimit spend;
    spend.limitText = QString::fromUtf8(GetParam().limitText);
    spend.rawUsedPercent = 100;
    spend.resetsAt = clock.now() + 7200;
    limits.spendLimit = spend;
    notifier.observeCodex(limits, clock.now());
    // Reaches the spend reset exactly. The session reset at 3600 has passed as well, but that
    // window was not full and gives no notice.
    clock.advance(7200);
    limits.spendLimit->rawUsedPercent = 0;
    notifier.observeCodex(limits, clock.now());
    EXPECT_EQ(notices.added().size(), GetParam().tracked ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, CodexSpendLimitTest, kSpendCases,
                  [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::providers
