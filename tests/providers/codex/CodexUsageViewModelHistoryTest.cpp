/*
 * Checks what the view model keeps besides daily usage: the session-rate points, the weekly
 * forecast log, and settings changed from outside through the preferences. Histories are driven by
 * applyLimits at chosen clock times, and then read both from the model and from storage. Forecast
 * tests first write past weeks to storage, which has to happen before makeModel so that the model
 * finds them. Settings tests edit the preferences directly and then name the changed keys, either
 * in a direct call or through a broadcast. The last test counts how often the app server's read is
 * ended.
 */
#include "base/Broadcasts.h"
#include "core/UsageHistory.h"
#include "forecast/WeekForecastLog.h"
#include "forecast/WeeklyCurveHistory.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "support/TableTest.h"

#include <QSet>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

constexpr double kCodexHistoryHour = 3600.0;
constexpr double kCodexHistoryWeek = 7 * 24 * kCodexHistoryHour;
// At the start 24 % of the week is gone: the first checkpoint is two hours away.
constexpr double kCodexHistoryWeekResetIn = 0.76 * kCodexHistoryWeek;

// ---- Session-rate history -------------------------------------------------------------------

struct CodexSessionRateCase {
    const char* name;
    CodexRateLimits limits;
    // Negative means usage is behind the clock, positive means it is ahead of it.
    std::optional<double> recorded; // used minus elapsed percent; nullopt: nothing recorded
};

// The primary window is left as constructed, so the week has to stand in for the session. Its
// reset is half a week off, which makes the elapsed share exactly 50 %.
CodexRateLimits codexWeeklyOnly(double weekPercent)
{
    CodexRateLimits limits;
    limits.secondary = codexVMWindow(weekPercent, 10080, kCodexHistoryWeek / 2);
    return limits;
}

// Usage under 2 % silences the session window but not a week standing alone: 1.5 % of the session
// gives no point, while 0.3 % of the week gives 0.3 − 50 = −49.7.
const CodexSessionRateCase kCodexSessionRateCases[] = {
    // 50 % used with 80 % of the five hours gone (one hour left).
    {"SessionWindow", codexVMLimits(50, 20, 3600, 86400), -30.0},
    // Under 2 % of the session used: idle.
    {"IdleSessionRecordsNothing", codexVMLimits(1.5, 20, 3600, 86400), std::nullopt},
    // 40 % of the week used with half of it gone.
    {"WeeklyOnlyRecordsTheWeek", codexWeeklyOnly(40), -10.0},
    {"IdleWeeklyOnlyStillRecords", codexWeeklyOnly(0.3), 0.3 - 50.0},
};

class CodexVMSessionRateTest : public CodexUsageViewModelTest,
                               public ::quillmere::testing::TableRow<CodexSessionRateCase> {};

// Which window governs shows in the value alone. SessionWindow also has a week at 20 % with a day
// left, and its −30 can come only from the session.
TABLE_TEST_P(CodexVMSessionRateTest, RecordsTheGoverningWindowsRate)
{
    makeModel();
    m_model->applyLimits(GetParam().limits, false);
    const QList<core::UsageSnapshot>& points = m_model->sessionHistory().snapshots;
    if (!GetParam().recorded) {
        EXPECT_TRUE(points.isEmpty());
        return;
    }
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].timestamp, base::Instant{kCodexVMStart});
    EXPECT_DOUBLE_EQ(points[0].value, *GetParam().recorded);
}

INSTANTIATE_TABLE(Cases, CodexVMSessionRateTest, kCodexSessionRateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, SessionRatePointsKeepTenSecondsApartAndSurviveARestart)
{
    makeModel();
    m_model->applyLimits(codexVMLimits(50, 20, 3600, 86400), false);
    // Just under the spacing of ten seconds, so the 51 % reading adds no point. The further 0.1 s
    // reaches ten seconds since the first point, and the 52 % reading is kept.
    m_clock.advance(9.9);
    m_model->applyLimits(codexVMLimits(51, 20, 3600, 86400), false);
    EXPECT_EQ(m_model->sessionHistory().snapshots.size(), 1);
    m_clock.advance(0.1);
    m_model->applyLimits(codexVMLimits(52, 20, 3600, 86400), false);
    ASSERT_EQ(m_model->sessionHistory().snapshots.size(), 2);
    // 52 % used with 10 s more of the window gone: 80 % + 10/18000 of it.
    EXPECT_DOUBLE_EQ(m_model->sessionHistory().snapshots[1].value,
                     52.0 - (14410.0 / 18000.0 * 100.0));

    // Destroyed before the next model is made, so the two points must come back from storage.
    m_model.reset();
    makeModel();
    EXPECT_EQ(m_model->sessionHistory().snapshots.size(), 2);
}

// ---- Forecast log -------------------------------------------------------------------------

// Four finished weeks on file, each rising evenly to 40 %, so the forecaster has past weeks.
void codexSeedPastWeeks()
{
    // The reset of the current week. Counting the past weeks back from it makes them line up with
    // the week the test then reads.
    const base::Instant reset{kCodexVMStart + kCodexHistoryWeekResetIn};
    // Dated before all the seeded readings, the earliest of which lies 4.24 weeks before the
    // start.
    forecast::WeeklyCurveHistory seeded(QStringLiteral("codex"),
                                        base::Instant{kCodexVMStart - 5 * kCodexHistoryWeek});
    // Oldest first, so readings go in by rising time. k = 4 begins five weeks before the coming
    // reset, and k = 1 ends one week before it, just where the current week begins.
    for (int k = 4; k >= 1; --k) {
        const base::Instant start = reset - (k + 1) * kCodexHistoryWeek;
        // Every six hours gives 28 readings a week, the last at 162 h with about 38.6 %.
        for (double t = 0; t < kCodexHistoryWeek; t += 6 * kCodexHistoryHour) {
            seeded.record(40.0 * t / kCodexHistoryWeek, start + kCodexHistoryWeek, start + t);
        }
        // Closes the week at its full 40 %, one hour before the reset so that the reading still
        // falls inside that week.
        seeded.record(40.0, start + kCodexHistoryWeek, start + kCodexHistoryWeek - 3600.0);
    }
}

TEST_F(CodexUsageViewModelTest, CrossingACheckpointLogsOneForecast)
{
    codexSeedPastWeeks();
    makeModel();
    // The windows keep their reset instants while the clock moves.
    const auto reading = [](double week) {
        return codexVMLimits(10, week, 2 * kCodexHistoryHour, kCodexHistoryWeekResetIn);
    };
    // 24 % of the week is gone, short of the 25 % checkpoint, so nothing may be logged yet.
    m_model->applyLimits(reading(8), false);
    EXPECT_TRUE(m_model->weeklyCurveHistory().forecastLog.entries.isEmpty());

    // Three hours are about 1.8 % of a week, which brings the elapsed share to 25.8 %.
    m_clock.advance(3 * kCodexHistoryHour); // past a quarter of the week
    m_model->applyLimits(reading(9), false);
    // At 26.4 % the week is still beyond the same checkpoint. This reading must neither add a
    // second entry nor replace the first, which keeps its 9 %.
    m_clock.advance(kCodexHistoryHour);
    m_model->applyLimits(reading(10), false);

    const QList<forecast::WeekForecastLog::Entry>& entries =
        m_model->weeklyCurveHistory().forecastLog.entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].checkpoint, 25);
    EXPECT_EQ(entries[0].resetAt, base::Instant{kCodexVMStart + kCodexHistoryWeekResetIn});
    EXPECT_EQ(entries[0].at, base::Instant{kCodexVMStart + 3 * kCodexHistoryHour});
    EXPECT_EQ(entries[0].currentPercent, 9);
    EXPECT_EQ(forecast::WeekForecastLog::load(QStringLiteral("codex")).entries, entries);
}

TEST_F(CodexUsageViewModelTest, AMonthlySecondaryLogsNoForecast)
{
    codexSeedPastWeeks();
    makeModel();
    m_clock.advance(3 * kCodexHistoryHour);
    // Taken as a seven-day week, this window would be about 27.6 % gone and past the checkpoint,
    // so its length alone has to keep it out of the log.
    CodexRateLimits limits = codexVMLimits(10, 9, 7200, kCodexHistoryWeekResetIn - 10800);
    // 20160 minutes are 14 days, twice the length of a week.
    limits.secondary.windowMinutes = 20160;
    // The model already holds the seeded readings, so the test compares with their count and not
    // with zero.
    const qsizetype seeded = m_model->weeklyCurveHistory().readings.size();
    m_model->applyLimits(limits, false);
    EXPECT_TRUE(m_model->weeklyCurveHistory().forecastLog.entries.isEmpty());
    EXPECT_EQ(m_model->weeklyCurveHistory().readings.size(), seeded);
}

// ---- Settings from the sync folder --------------------------------------------------------

TEST_F(CodexUsageViewModelTest, SyncedSettingsAreAppliedOnlyForTheChangedKeys)
{
    makeModel();
    m_preferences.setString(QStringLiteral("QM.codex.displayMode"),
                            QStringLiteral("weeklyPercent"));
    m_preferences.setBool(QStringLiteral("QM.codex.showTokenDetails"), false);
    // Both preferences have changed, but just one key is named. The mode must stay as it was until
    // its own key is passed below.
    m_model->reloadSyncedSettings({QStringLiteral("QM.codex.showTokenDetails")});
    EXPECT_FALSE(m_model->showTokenDetails());
    EXPECT_EQ(m_model->displayMode(), CodexDisplayMode::PercentageWithRate);

    m_model->reloadSyncedSettings({QStringLiteral("QM.codex.displayMode")});
    EXPECT_EQ(m_model->displayMode(), CodexDisplayMode::WeeklyPercent);
}

// Getter and setter are member pointers, so one test body serves flags that share no common
// interface.
struct CodexSyncedFlagCase {
    const char* name;
    const char* key;
    QJsonValue stored; // undefined: the key is removed
    bool expected;
    bool (CodexUsageViewModel::*read)() const;
    void (CodexUsageViewModel::*write)(bool);
};

// The rows also fix the fallbacks. A missing key gives off for the precise display but on for
// banked resets, and the text "no" is not taken as false.
const CodexSyncedFlagCase kCodexSyncedFlagCases[] = {
    {"RateIndicatorOff", "QM.codex.showRateIndicator", QJsonValue(false), false,
     &CodexUsageViewModel::showRateIndicator, &CodexUsageViewModel::setShowRateIndicator},
    {"RateIndicatorAsTextIsOn", "QM.codex.showRateIndicator", QJsonValue(QStringLiteral("no")),
     true, &CodexUsageViewModel::showRateIndicator, &CodexUsageViewModel::setShowRateIndicator},
    {"PreciseOn", "QM.codex.preciseRateDisplay", QJsonValue(true), true,
     &CodexUsageViewModel::preciseRateDisplay, &CodexUsageViewModel::setPreciseRateDisplay},
    {"PreciseMissingIsOff", "QM.codex.preciseRateDisplay", QJsonValue(QJsonValue::Undefined), false,
     &CodexUsageViewModel::preciseRateDisplay, &CodexUsageViewModel::setPreciseRateDisplay},
    {"BankedResetsMissingIsOn", "QM.codex.showBankedResets", QJsonValue(QJsonValue::Undefined),
     true, &CodexUsageViewModel::showBankedResets, &CodexUsageViewModel::setShowBankedResets},
    {"ExpiryNoticesOff", "QM.codex.notifyBankedResetExpiry", QJsonValue(false), false,
     &CodexUsageViewModel::notifyBankedResetExpiry,
     &CodexUsageViewModel::setNotifyBankedResetExpiry},
};

class CodexVMSyncedFlagTest : public CodexUsageViewModelTest,
                              public ::quillmere::testing::TableRow<CodexSyncedFlagCase> {};

TABLE_TEST_P(CodexVMSyncedFlagTest, ReadsTheSyncedValue)
{
    const CodexSyncedFlagCase& c = GetParam();
    const QString key = QString::fromUtf8(c.key);
    makeModel();
    // Start from the opposite of what the sync brings.
    (m_model.get()->*c.write)(!c.expected);
    // Edited after the setter has run, so the reload finds this state. Removing the key is a case
    // of its own, distinct from storing false.
    if (c.stored.isUndefined()) {
        m_preferences.remove(key);
    } else if (c.stored.isBool()) {
        m_preferences.setBool(key, c.stored.toBool());
    } else {
        m_preferences.setString(key, c.stored.toString());
    }
    // Goes through the broadcast and not through reloadSyncedSettings, so the model's subscription
    // is tested too. settle then gives queued deliveries their turn.
    base::Broadcasts::instance().post(base::kSettingsDidChange, QSet<QString>{key});
    settle();
    EXPECT_EQ((m_model.get()->*c.read)(), c.expected);
}

INSTANTIATE_TABLE(Cases, CodexVMSyncedFlagTest, kCodexSyncedFlagCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexUsageViewModelTest, AnUnknownSyncedModeIsIgnored)
{
    makeModel();
    // Chosen because it differs from the initial PercentageWithRate: falling back to that mode on
    // the unknown text would show as a failure.
    m_model->setDisplayMode(CodexDisplayMode::WeeklyPercent);
    m_preferences.setString(QStringLiteral("QM.codex.displayMode"), QStringLiteral("both"));
    m_model->reloadSyncedSettings({QStringLiteral("QM.codex.displayMode")});
    EXPECT_EQ(m_model->displayMode(), CodexDisplayMode::WeeklyPercent);
}

// ---- The app server's read in flight ------------------------------------------------------

TEST_F(CodexUsageViewModelTest, StopAndSignOutEndTheAppServersRead)
{
    makeModel();
    // The model was never started, yet stop must still end the read. Signing out ends it once more
    // by itself, which raises the count to 2.
    m_model->stop();
    EXPECT_EQ(m_appServerEnds, 1);
    QCoro::waitFor(m_model->signOut());
    EXPECT_EQ(m_appServerEnds, 2);
}

} // namespace
} // namespace quillmere::providers::codex
