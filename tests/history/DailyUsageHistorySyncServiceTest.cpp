#include "history/DailyUsageHistorySyncService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "system/CloudKeyValueStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::history {
namespace {

// 2025-03-04T12:00:00Z
const base::Instant kNow{1'741'089'600.0};
const QString kOwnID = QStringLiteral("11111111-2222-3333-4444-555555555555");

DailyUsageEntry quotaDay(int daysBack, double peak)
{
    DailyUsageEntry entry;
    entry.date = base::Calendar::utc().dayKey(kNow - daysBack * 86400.0);
    entry.measurement = DailyUsageMeasurement::QuotaContribution;
    entry.peakPercent = peak;
    entry.lastPercent = peak;
    return entry;
}

class DailyUsageHistorySyncServiceTest : public ::testing::Test {
protected:
    DailyUsageHistorySyncServiceTest()
    {
        m_preferences.setString(QStringLiteral("QM.fallbackMachineId"), kOwnID);
        m_preferences.setBool(QStringLiteral("QM.pro.iCloudDataSyncEnabled"), true);
        m_store.setFolder(m_syncFolder.path());
    }

    DailyUsageHistorySyncService::Environment environment()
    {
        return {
            &m_store, &m_preferences, &m_clock, m_historyFolder.path(), base::Calendar::utc(), [] {
                return QStringLiteral("desk");
            }};
    }

    void publishOther(const QString& machine, const QMap<QString, QList<DailyUsageEntry>>& days,
                      std::optional<QMap<QString, QString>> accounts, qint64 version = 1)
    {
        DailyUsageHistorySyncService::Envelope envelope;
        envelope.schemaVersion = version;
        envelope.machineID = machine;
        envelope.writtenAt = kNow;
        envelope.histories = days;
        envelope.machineLabel = QStringLiteral("laptop");
        envelope.accounts = std::move(accounts);
        ASSERT_TRUE(
            m_store
                .setData(QStringLiteral("QM.daily-history.v1.") + machine, *envelope.toJsonBytes())
                .isOk());
    }

    QList<DailyUsageEntry> localDays(const QString& key)
    {
        return DailyUsageHistory::loadAllStored(m_historyFolder.path()).value(key);
    }

    QTemporaryDir m_home;
    QTemporaryDir m_syncFolder;
    QTemporaryDir m_historyFolder;
    base::ManualClock m_clock{kNow};
    base::Preferences m_preferences{m_home.filePath(QStringLiteral("preferences.json"))};
    system::CloudKeyValueStore m_store;
};

TEST_F(DailyUsageHistorySyncServiceTest, MergesOnlyTheSameAccountsDays)
{
    publishOther(
        QStringLiteral("OTHER"),
        {{QStringLiteral("claude"), {quotaDay(1, 30)}},
         {QStringLiteral("cursor"), {quotaDay(1, 20)}}},
        QMap<QString, QString>{{QStringLiteral("claude"), QStringLiteral("someone-else")}});
    publishOther(QStringLiteral("NEWER"), {{QStringLiteral("gemini"), {quotaDay(1, 5)}}}, {}, 2);
    publishOther(kOwnID, {{QStringLiteral("codex"), {quotaDay(1, 5)}}}, {});

    DailyUsageHistorySyncService service(environment());
    service.accountTags = [] {
        return QMap<QString, DailyUsageHistory::AccountTag>{
            {QStringLiteral("claude"), DailyUsageHistory::AccountTag::known(QStringLiteral("me"))}};
    };
    service.evaluate();
    ASSERT_TRUE(service.isActive());
    EXPECT_TRUE(localDays(QStringLiteral("claude")).isEmpty());
    EXPECT_TRUE(localDays(QStringLiteral("gemini")).isEmpty());
    EXPECT_TRUE(localDays(QStringLiteral("codex")).isEmpty());
    EXPECT_EQ(localDays(QStringLiteral("cursor")).value(0).peakPercent, 20);
    EXPECT_EQ(service.contributorsByKey().value(QStringLiteral("cursor")),
              (QList<DailyUsageHistorySyncService::Contributor>{{QStringLiteral("laptop"), kNow}}));
}

TEST_F(DailyUsageHistorySyncServiceTest, AnUnchangedRecordIsNotRewritten)
{
    DailyUsageHistorySyncService service(environment());
    DailyUsageHistory days =
        DailyUsageHistory::load(QStringLiteral("zai"), DailyUsageMeasurement::QuotaContribution,
                                kNow, m_historyFolder.path(), base::Calendar::utc());
    days.entries = {quotaDay(0, 12)};
    ASSERT_TRUE(days.save(false));
    service.evaluate();
    const QString key = QStringLiteral("QM.daily-history.v1.") + kOwnID;
    const auto first = DailyUsageHistorySyncService::Envelope::fromJsonBytes(*m_store.data(key));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->histories.value(QStringLiteral("zai")), days.entries);
    m_clock.advance(1000);
    service.flushPending();
    const auto second = DailyUsageHistorySyncService::Envelope::fromJsonBytes(*m_store.data(key));
    EXPECT_EQ(second->writtenAt, first->writtenAt);
    EXPECT_EQ(service.lastPushAt(), kNow + 1000);
}

TEST_F(DailyUsageHistorySyncServiceTest, TheEnvelopeIsTrimmedToFitItsLimit)
{
    DailyUsageHistorySyncService service(environment());
    QMap<QString, QList<DailyUsageEntry>> histories;
    for (int history = 0; history < 4; ++history) {
        QList<DailyUsageEntry>& entries = histories[QStringLiteral("tool%1").arg(history)];
        for (int day = 0; day < 200; ++day) {
            entries.append(quotaDay(day, day % 50));
        }
    }
    const std::optional<QByteArray> bytes = service.encodeEnvelope(kOwnID, histories, {});
    ASSERT_TRUE(bytes);
    EXPECT_LE(bytes->size(), DailyUsageHistorySyncService::kMaximumEnvelopeBytes);
    const auto envelope = DailyUsageHistorySyncService::Envelope::fromJsonBytes(*bytes);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->histories.size(), 4); // days are dropped, never histories
    const QList<DailyUsageEntry> kept = envelope->histories.value(QStringLiteral("tool0"));
    EXPECT_LT(kept.size(), 200);
    EXPECT_EQ(kept.last().date, quotaDay(0, 0).date); // the latest days stay

    for (int history = 4; history < 200; ++history) {
        histories.insert(QStringLiteral("tool%1").arg(history),
                         histories.value(QStringLiteral("tool0")));
    }
    EXPECT_FALSE(service.encodeEnvelope(kOwnID, histories, {}));
}

TEST_F(DailyUsageHistorySyncServiceTest, StaysOffWithoutThePreference)
{
    m_preferences.remove(QStringLiteral("QM.pro.iCloudDataSyncEnabled"));
    DailyUsageHistorySyncService service(environment());
    service.evaluate();
    EXPECT_FALSE(service.isActive());
}

} // namespace
} // namespace quillmere::history
