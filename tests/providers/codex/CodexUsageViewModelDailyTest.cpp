/*
 * Feeds rate limits to the view model through applyLimits and checks two results: the weekly
 * percent written to the daily usage history, and the epoch that rises when a window's reset time
 * passes. The fixture runs the model on a manual clock, so a test moves time itself between
 * readings. Reset times given to the helpers count from the fixed start instant, not from the
 * clock's present, which lets successive readings describe the same week. The restart test
 * destroys the model and builds another over the same home and preferences, and reset wakes need
 * start to have been called.
 */
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using history::AdditionalUsageReset;
using history::DailyUsageEntry;
using history::DailyUsageHistory;
using history::DailyUsageMeasurement;

constexpr double kCodexDailyDay = 86400.0;

// ---- The weekly window into the daily history ---------------------------------------------

struct CodexWeeklySampleCase {
    const char* name;
    CodexRateLimitWindow week;
    // Compared with the entry as an optional, so 0.0 (an entry that reads zero) and nullopt (no
    // entry at all) are different outcomes.
    std::optional<double> recorded; // the entry's last percent; nullopt: no entry
};

const CodexWeeklySampleCase kCodexWeeklySampleCases[] = {
    {"LiveWeek", codexVMWindow(40, 10080, 3 * kCodexDailyDay), 40.0},
    // Its reset has passed: the week counts as used 0 %.
    {"PassedReset", codexVMWindow(40, 10080, -10), 0.0},
    {"LengthWithoutReset", codexVMWindow(25, 10080, std::nullopt), 25.0},
    {"ResetWithoutLength", codexVMWindow(25, 0, kCodexDailyDay), 25.0},
    {"NeitherResetNorLength", codexVMWindow(25, 0, std::nullopt), std::nullopt},
    {"OverfullClampedTo100", codexVMWindow(130, 10080, kCodexDailyDay), 100.0},
};

class CodexVMWeeklySampleTest : public CodexUsageViewModelTest,
                                public ::quillmere::testing::TableRow<CodexWeeklySampleCase> {};

TABLE_TEST_P(CodexVMWeeklySampleTest, RecordsTheWeeksCurrentPercent)
{
    makeModel();
    // The weekly 0 is a filler that the next line replaces; the 10 % session stays the same for
    // all rows.
    CodexRateLimits limits = codexVMLimits(10, 0, 3600, std::nullopt);
    limits.secondary = GetParam().week;
    m_model->applyLimits(limits, true);
    const QList<DailyUsageEntry>& entries = m_model->dailyUsageHistory().entries;
    // NeitherResetNorLength ends here: a window with no reset and no length must leave no entry,
    // so there is nothing to index below.
    if (!GetParam().recorded) {
        EXPECT_TRUE(entries.isEmpty());
        return;
    }
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].measurement, DailyUsageMeasurement::QuotaContribution);
    EXPECT_EQ(entries[0].lastPercent, GetParam().recorded);
    EXPECT_EQ(entries[0].lastSampleAt, base::Instant{kCodexVMStart});
    // LengthWithoutReset expects an entry without a reset, and PassedReset keeps its instant 10 s
    // before the start although its percent was counted as 0.
    EXPECT_EQ(entries[0].windowResetAt, GetParam().week.resetsAt);
}

INSTANTIATE_TABLE(Cases, CodexVMWeeklySampleTest, kCodexWeeklySampleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, EachReadingAddsTheWeeksRiseToTodayAndSavesIt)
{
    makeModel();
    int historyChanges = 0;
    QObject::connect(m_model.get(), &CodexUsageViewModel::historiesChanged, m_model.get(),
                     [&historyChanges] { ++historyChanges; });
    m_model->applyLimits(codexVMLimits(10, 40, 3600, 3 * kCodexDailyDay), true);
    // A lower bound, because the test does not fix how many signals one reading may send.
    EXPECT_GE(historyChanges, 1);
    // A live sample is enough for the day to show; the first one has used nothing yet.
    EXPECT_TRUE(DailyUsageHistory::hasUsage(m_model->dailyUsageHistory().entries,
                                            DailyUsageMeasurement::QuotaContribution));
    ASSERT_EQ(m_model->dailyUsageHistory().entries.size(), 1);
    // The 40 % was used before the first sample, so it is the baseline for later rises and not
    // usage of today.
    EXPECT_DOUBLE_EQ(m_model->dailyUsageHistory().entries[0].peakPercent, 0.0);

    m_clock.advance(120);
    // Both readings measure the weekly reset from the start instant, so they carry the same reset
    // and belong to one week, although 120 s lie between them.
    m_model->applyLimits(codexVMLimits(12, 46, 3600, 3 * kCodexDailyDay), true);
    const QList<DailyUsageEntry>& entries = m_model->dailyUsageHistory().entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_DOUBLE_EQ(entries[0].peakPercent, 6.0); // 46 % − 40 %
    ASSERT_EQ(entries[0].stretches.size(), 1);
    EXPECT_EQ(entries[0].stretches[0].observer, DailyUsageHistory::localMachineID(m_preferences));
    EXPECT_TRUE(DailyUsageHistory::hasUsage(entries, DailyUsageMeasurement::QuotaContribution));

    // The day is on disk, where the sync and the widgets read it.
    const QList<DailyUsageEntry> stored =
        DailyUsageHistory::loadAllStored().value(QStringLiteral("codex"));
    // Read through a static call while the model is still alive, so the save must have happened in
    // applyLimits and not when the model is destroyed.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_DOUBLE_EQ(stored[0].peakPercent, 6.0);
}

TEST_F(CodexUsageViewModelTest, AnEarlyWeeklyResetIsKeptOnTheDay)
{
    makeModel();
    // The week is due to end three days after the start. The next reading moves that end to seven
    // days after its own time and drops from 60 % to 2 %, which together make the early reset.
    m_model->applyLimits(codexVMLimits(10, 60, 3600, 3 * kCodexDailyDay), true);
    m_clock.advance(120);
    // The week started over four days before its scheduled end.
    m_model->applyLimits(codexVMLimits(10, 2, 3600, 120 + 7 * kCodexDailyDay), true);
    const QList<AdditionalUsageReset> resets =
        DailyUsageHistory::additionalResets(m_model->dailyUsageHistory().entries);
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(resets[0].detectedAt, base::Instant{kCodexVMStart + 120});
    EXPECT_DOUBLE_EQ(resets[0].previousPercent, 60.0);
    EXPECT_DOUBLE_EQ(resets[0].newPercent, 2.0);
    // The whole 60 % used before the reset is kept, not the difference of 58 to the new reading.
    EXPECT_DOUBLE_EQ(resets[0].bankedPercent, 60.0);
    EXPECT_EQ(resets[0].previousResetAt, base::Instant{kCodexVMStart + 3 * kCodexDailyDay});
    EXPECT_EQ(resets[0].nextResetAt, base::Instant{kCodexVMStart + 120 + 7 * kCodexDailyDay});

    // The same new week read again is no second reset.
    m_clock.advance(120);
    m_model->applyLimits(codexVMLimits(10, 3, 3600, 120 + 7 * kCodexDailyDay), true);
    EXPECT_EQ(DailyUsageHistory::additionalResets(m_model->dailyUsageHistory().entries).size(), 1);
}

TEST_F(CodexUsageViewModelTest, CachedLimitsAreRecordedAtStart)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(10, 40, 3600, 3 * kCodexDailyDay), false);
    // Destroying the first model leaves the second one nothing but what was stored in the
    // temporary home and the preferences.
    m_model.reset();
    m_clock.advance(300);

    makeModel();
    // What the history file held: the first reading, 300 s ago.
    ASSERT_EQ(m_model->dailyUsageHistory().entries.size(), 1);
    // The cached 40 % is sampled again at the present time: the entry's time moves from the start
    // to 300 s later, and it stays one entry.
    m_model->start();
    const QList<DailyUsageEntry>& entries = m_model->dailyUsageHistory().entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].lastSampleAt, base::Instant{kCodexVMStart + 300});
    EXPECT_EQ(entries[0].lastPercent, 40.0);
}

// ---- Reset boundaries -----------------------------------------------------------------------

TEST_F(CodexUsageViewModelTest, ResetEpochRisesAtEachResetWhileStarted)
{
    makeModel();
    m_model->start();
    ASSERT_TRUE(m_model->isStarted());
    m_model->applyLimits(codexVMLimits(50, 30, 600, 3600), false);
    int redraws = 0;
    QObject::connect(m_model.get(), &CodexUsageViewModel::resetDisplayEpochChanged, m_model.get(),
                     [&redraws] { ++redraws; });
    EXPECT_FALSE(m_model->isIdle());
    EXPECT_DOUBLE_EQ(m_model->currentUsedPercent(), 50.0);

    // One second short of the session reset at 600 s, to show that the wake does not come early.
    m_clock.advance(599);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 0);
    m_clock.advance(1);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 1);
    EXPECT_EQ(redraws, 1);
    // The session window reset without a new reading: it now reads 0 %.
    EXPECT_TRUE(m_model->isIdle());
    EXPECT_DOUBLE_EQ(m_model->currentUsedPercent(), 0.0);

    // 600 + 3000 = 3600 s, the weekly reset. After the session wake the next boundary has to be
    // armed without new limits.
    m_clock.advance(3000);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 2);
    // Nothing further ahead: no more wakes.
    m_clock.advance(7 * kCodexDailyDay);
    EXPECT_EQ(redraws, 2);
}

TEST_F(CodexUsageViewModelTest, NewLimitsReplaceTheBoundaryInsteadOfAddingOne)
{
    makeModel();
    m_model->start();
    m_model->applyLimits(codexVMLimits(40, 0, 600, std::nullopt), false);
    m_model->applyLimits(codexVMLimits(10, 0, 1200, std::nullopt), false);

    // Here the first limits would have reset. The epoch stays 0 because the second reading moved
    // the boundary to 1200 s.
    m_clock.advance(600);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 0);
    m_clock.advance(600);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 1);
}

TEST_F(CodexUsageViewModelTest, NoResetWakesWhileStopped)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(40, 0, 600, std::nullopt), false);
    EXPECT_FALSE(m_model->hasResetBoundaryTask()); // never started

    m_model->start();
    EXPECT_TRUE(m_model->hasResetBoundaryTask()); // start arms the limits it already holds
    m_model->stop();
    EXPECT_FALSE(m_model->hasResetBoundaryTask());
    // Passes the instant at which the stopped model would have woken.
    m_clock.advance(600);
    EXPECT_EQ(m_model->resetDisplayEpoch(), 0);
}

} // namespace
} // namespace quillmere::providers::codex
