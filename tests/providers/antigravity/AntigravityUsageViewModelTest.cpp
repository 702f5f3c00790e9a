#include "providers/antigravity/AntigravityUsageViewModel.h"

#include "providers/antigravity/AgyViewModelFixture.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::providers::antigravity {
namespace {

using core::MenuBarDangerLevel;
using providers::GeminiDisplayMode;
using providers::GeminiModelQuota;
using providers::GeminiQuotaState;

TEST_F(AgyViewModelTest, DisplaySettingsAreReadOnceAndWrittenOnEveryAssignment)
{
    preferences.setString(QStringLiteral("QM.antigravity.displayMode"),
                          QStringLiteral("tokenCount"));
    EXPECT_EQ(model().displayMode(), GeminiDisplayMode::tokenCount);
    EXPECT_TRUE(model().showModelDetails());
    EXPECT_EQ(model().menuBarQuota().rawValue, QStringLiteral("auto"));
    EXPECT_EQ(model().quotaStatusText(), QStringLiteral("Waiting for live quota"));
    QSignalSpy changes(&model(), &AntigravityUsageViewModel::settingsChanged);
    preferences.remove(QStringLiteral("QM.antigravity.displayMode"));
    model().setDisplayMode(GeminiDisplayMode::tokenCount);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.antigravity.displayMode")),
              QStringLiteral("tokenCount"));
    model().setShowModelDetails(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(preferences.boolValue(QStringLiteral("QM.antigravity.showModelDetails")), false);
}

TEST_F(AgyViewModelTest, AnUnknownDisplayModeReadsAsPercentage)
{
    preferences.setString(QStringLiteral("QM.antigravity.displayMode"),
                          QStringLiteral("remaining"));
    preferences.setBool(QStringLiteral("QM.antigravity.showModelDetails"), false);
    EXPECT_EQ(model().displayMode(), GeminiDisplayMode::percentage);
    EXPECT_FALSE(model().showModelDetails());
}

TEST_F(AgyViewModelTest, TheBusiestRowSetsThePollInterval)
{
    installAgy();
    EXPECT_EQ(model().pollInterval(), 120.0);
    answer({{"Gemini", "5h", 0.301, 3600.0}});
    refresh();
    EXPECT_EQ(model().pollInterval(), 120.0); // 69.9 %
    answer({{"Gemini", "5h", 0.3, 3600.0}});
    addTurns(1); // a new turn lets agy be asked again
    clock.advance(400.0);
    refresh();
    EXPECT_DOUBLE_EQ(model().quotaState().modelQuotas.front().usedPercent, 70.0);
    EXPECT_EQ(model().pollInterval(), 90.0);
}

TEST_F(AgyViewModelTest, AFreshReadingIsShownCachedRecordedAndNotified)
{
    installAgy();
    answer({{"Gemini", "5h", 0.08, 9000.0}, {"Claude", "Weekly", 0.5, 302400.0}});
    refresh();
    const AntigravityUsageViewModel& vm = model();
    ASSERT_EQ(vm.quotaState().modelQuotas.size(), 2);
    EXPECT_EQ(vm.quotaState().modelQuotas.front().modelId, QStringLiteral("agy-gemini-5h"));
    EXPECT_EQ(vm.quotaStatusText(), QStringLiteral("Live quota from Antigravity"));
    EXPECT_EQ(vm.lastUpdated(), kAgyVMNow);
    EXPECT_EQ(vm.errorMessage(), std::nullopt);
    const std::optional<QJsonObject> quota = cached(QStringLiteral("antigravity-quota"));
    ASSERT_TRUE(quota);
    EXPECT_EQ(quota->value(QStringLiteral("modelQuotas")).toArray().size(), 2);
    EXPECT_TRUE(cached(QStringLiteral("antigravity-activity")).has_value());
    // A session group's daily history and a weekly group's quota-contribution history.
    EXPECT_TRUE(vm.typeDailyHistories().contains(QStringLiteral("antigravity-gemini")));
    EXPECT_TRUE(vm.typeDailyHistories().contains(QStringLiteral("antigravity-claude-weekly")));
    EXPECT_EQ(vm.typeDailyHistories()
                  .value(QStringLiteral("antigravity-claude-weekly"))
                  .displayedMeasurement,
              history::DailyUsageMeasurement::QuotaContribution);
    ASSERT_TRUE(vm.typeWindowHistories().contains(QStringLiteral("gemini")));
    // 9000 s of 18000 left: 50 % elapsed, 92 % used.
    const auto& pace = vm.typeWindowHistories().find(QStringLiteral("gemini"))->pace;
    ASSERT_EQ(pace.snapshots.size(), 1);
    EXPECT_NEAR(pace.snapshots.front().value, 42.0, 1e-9);
    // Only the highest level crossed is announced, once.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].identifier, QStringLiteral("qm.antigravity.usage.90"));
    EXPECT_EQ(notices[0].title, QStringLiteral("Antigravity Usage at 90%"));
    EXPECT_EQ(notices[0].body, QStringLiteral("Most constrained model is at 90%."));
    EXPECT_TRUE(notices[0].playsSound); // the default sound
    clock.advance(60.0);
    refresh();
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(AgyViewModelTest, AReusedReadingRecordsNoHistory)
{
    installAgy();
    answer({{"Gemini", "5h", 0.5, 9000.0}});
    refresh();
    clock.advance(60.0);
    // Nothing of Antigravity changed: the service serves its rows again.
    refresh();
    EXPECT_EQ(model().lastUpdated(), kAgyVMNow + 60.0);
    EXPECT_EQ(model().typeWindowHistories().find(QStringLiteral("gemini"))->pace.snapshots.size(),
              1);
}

TEST_F(AgyViewModelTest, NotificationsOffTouchNothing)
{
    preferences.setBool(QStringLiteral("antigravity.notificationsEnabled"), false);
    installAgy();
    answer({{"Gemini", "5h", 0.05, 9000.0}});
    refresh();
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(preferences.contains(QStringLiteral("QM.antigravity.notifiedThresholds")));
}

TEST_F(AgyViewModelTest, TurnsWithoutAgyCountAsAReading)
{
    addTurns(3);
    refresh();
    EXPECT_EQ(model().activitySummary().totalTurns, 3);
    EXPECT_EQ(model().lastUpdated(), kAgyVMNow);
    EXPECT_EQ(model().quotaStatusText(), QStringLiteral("Install agy to see the quota."));
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_FALSE(model().agyInstalled());
    // The turns are a reading, but no quota row stands behind the percent the tray would show.
    EXPECT_TRUE(model().hasUsableReading());
    EXPECT_FALSE(model().hasMenuBarReading());
}

TEST_F(AgyViewModelTest, AQuotaRowMakesThePercentARead)
{
    installAgy();
    answer({{"Gemini", "5h", 0.4, 9000.0}});
    refresh();
    EXPECT_TRUE(model().hasMenuBarReading());
}

TEST_F(AgyViewModelTest, NoAnswerAndNothingElseIsAnError)
{
    installAgy();
    home.write(QStringLiteral("reply.json"), "agy: not signed in\n");
    refresh();
    const QString expected = QStringLiteral("agy gave no quota. Check that agy is signed in.");
    EXPECT_EQ(model().quotaStatusText(), expected);
    EXPECT_EQ(model().errorMessage(), expected);
    EXPECT_EQ(model().lastUpdated(), std::nullopt);
    EXPECT_TRUE(model().agyInstalled());
}

TEST_F(AgyViewModelTest, AgyGoneEmptiesTheRowsAndTheirCache)
{
    installAgy();
    answer({{"Gemini", "5h", 0.5, 9000.0}});
    refresh();
    ASSERT_EQ(model().quotaState().modelQuotas.size(), 1);
    QFile::remove(home.file(QStringLiteral(".local/bin/agy")));
    refresh();
    EXPECT_TRUE(model().quotaState().modelQuotas.isEmpty());
    EXPECT_EQ(cached(QStringLiteral("antigravity-quota"))
                  ->value(QStringLiteral("modelQuotas"))
                  .toArray()
                  .size(),
              0);
    EXPECT_EQ(model().errorMessage(), QStringLiteral("Install agy to see the quota."));
}

GeminiModelQuota agyVMRow(const char* id, double used, std::optional<base::Instant> reset)
{
    GeminiModelQuota row;
    row.modelId = QString::fromLatin1(id);
    row.displayLabel = QStringLiteral("Gemini · 5h");
    row.usedPercent = used;
    row.remainingPercent = 100.0 - used;
    row.resetTime = reset;
    row.windowSeconds = 18000.0;
    return row;
}

struct AgyCacheCase {
    const char* name;
    qint64 schemaVersion;
    QList<GeminiModelQuota> rows;
    bool restored;
};

const AgyCacheCase kAgyCacheCases[] = {
    {"Good", 1, {agyVMRow("agy-a", 40, kAgyVMNow + 60)}, true},
    {"NoRows", 1, {}, true},
    {"PlaceholderAllSpent", 1, {agyVMRow("agy-a", 100, std::nullopt)}, false},
    {"SpentWithAReset", 1, {agyVMRow("agy-a", 100, kAgyVMNow + 60)}, true},
    {"NotFromAgy", 1, {agyVMRow("agy-a", 40, {}), agyVMRow("gemini-a", 40, {})}, false},
    {"SchemaZero", 0, {agyVMRow("agy-a", 40, {})}, false},
};

class AgyCacheTest : public AgyViewModelTest,
                     public ::quillmere::testing::TableRow<AgyCacheCase> {};

TABLE_TEST_P(AgyCacheTest, OnlyATrustworthyQuotaIsRestored)
{
    const AgyCacheCase& c = GetParam();
    GeminiQuotaState state;
    state.schemaVersion = c.schemaVersion;
    state.modelQuotas = c.rows;
    cacheQuota(state);
    model().restoreCaches();
    EXPECT_EQ(model().quotaState() == state, c.restored);
    EXPECT_EQ(model().typeDailyHistories().contains(QStringLiteral("antigravity-gemini")),
              c.restored && !c.rows.isEmpty());
    EXPECT_EQ(model().lastUpdated(), std::nullopt);
}

INSTANTIATE_TABLE(Cases, AgyCacheTest, kAgyCacheCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AgyViewModelTest, TheActivityCacheIsRestored)
{
    addTurns(2);
    refresh();
    m_model.reset();
    QDir(home.file(QStringLiteral(".gemini"))).removeRecursively();
    home.write(QStringLiteral(".gemini/antigravity/.keep"), "");
    model().restoreCaches();
    EXPECT_EQ(model().activitySummary().totalTurns, 2);
}

TEST_F(AgyViewModelTest, StartNeedsAntigravityOnDiskAndRunsOnce)
{
    model().start();
    EXPECT_FALSE(model().isStarted());
    installAgy();
    answer({{"Gemini", "5h", 0.5, 9000.0}});
    model().start();
    model().start();
    EXPECT_TRUE(model().isStarted());
    EXPECT_TRUE(model().isLoading());
    EXPECT_EQ(model().nextRefreshAt(), kAgyVMNow + 120.0);
    QSignalSpy loading(&model(), &AntigravityUsageViewModel::isLoadingChanged);
    ASSERT_TRUE(loading.wait(quillmere::testing::kPatienceMs));
    EXPECT_FALSE(model().isLoading());
    EXPECT_EQ(model().quotaState().modelQuotas.size(), 1);
    model().stop();
    EXPECT_FALSE(model().isStarted());
}

TEST_F(AgyViewModelTest, TheDashboardIsTheWebSite)
{
    model().openDashboard();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/"));
}

} // namespace
} // namespace quillmere::providers::antigravity
