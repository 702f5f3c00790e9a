// The mirror's two budgets: `MirrorEnvelope::publish` of 200 accounts that must go through all
// six trim levels (< 30 ms), and `MirrorEnvelope::readAll` of unchanged envelopes (< 1 ms).
// `mirror_bench [iterations]`; prints the medians as JSON.
#include "sync/MirrorEnvelope.h"
#include "system/CloudKeyValueStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quillmere;

namespace {

constexpr int kMirrorAccounts = 200;

// A heavy envelope: every account carries a dashboard with a month of days, tokens and extras.
sync::MirrorEnvelope heavyMirror(base::Instant now)
{
    sync::MirrorEnvelope envelope;
    envelope.machineID = QStringLiteral("BENCH-SELF");
    envelope.machineLabel = QStringLiteral("Bench");
    envelope.pushedAt = now;
    envelope.payload.updatedAt = now;
    for (int i = 0; i < kMirrorAccounts; ++i) {
        widgets::WidgetToolSnapshot tool;
        tool.toolID = QStringLiteral("codex");
        tool.accountSlug = QStringLiteral("acct-%1").arg(i);
        tool.displayName = QStringLiteral("Codex %1").arg(i);
        tool.isConnected = true;
        tool.usagePercent = i % 100;
        tool.windows =
            QList<widgets::WidgetUsageWindow>{{QStringLiteral("session"), QStringLiteral("5h"),
                                               1.0 * (i % 100), now + 60.0 * i, 18000.0}};
        tool.meters = QList<widgets::WidgetMeter>{
            {QStringLiteral("m"), QStringLiteral("Meter"), QStringLiteral("percent"),
             QStringLiteral("12%"), 12.0, std::nullopt, true, std::nullopt, std::nullopt}};
        QList<widgets::WidgetDailyValue> values;
        widgets::WidgetDashboard dashboard;
        for (int d = 1; d <= 28; ++d) {
            const QString day = QStringLiteral("2027-02-%1").arg(d, 2, 10, QLatin1Char('0'));
            values.append({day, 0.5 * d, d, 100 * d});
            dashboard.daily.append({day, 1.0 * d, d % 4, 2.0 * d});
        }
        tool.dailyValues = values;
        dashboard.tokens = widgets::WidgetTokenSummary{};
        widgets::WidgetCardExtras extras;
        extras.tokens = widgets::WidgetTokenTable{};
        for (int m = 0; m < 8; ++m) {
            extras.tokens->modelBreakdown.insert(QStringLiteral("model-%1").arg(m), 1000 * m);
        }
        extras.usageRateLabel = QStringLiteral("Steady pace");
        dashboard.extras = extras;
        envelope.payload.enabledToolIDs.append(tool.id());
        envelope.payload.dashboards.insert(tool.id(), dashboard);
        envelope.payload.sparklines.insert(tool.id(), {{now, 1.0}, {now - 1800.0, 2.0}});
        envelope.payload.tools.append(tool);
    }
    return envelope;
}

template <typename Call>
double medianMilliseconds(int iterations, Call call)
{
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        call(i);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1.0e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QTemporaryDir folder;
    system::CloudKeyValueStore store;
    store.setFolder(folder.path());
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);

    // Other computers' envelopes fill the folder, so the budget is the smallest one.
    for (int i = 0; i < 3; ++i) {
        sync::MirrorEnvelope other = heavyMirror(now);
        other.machineID = QStringLiteral("OTHER-%1").arg(i);
        const std::optional<QByteArray> bytes =
            sync::MirrorEnvelope::encodeWithinBudget(other, sync::MirrorEnvelope::kMaximumBudget);
        if (!bytes || !store.setData(sync::MirrorEnvelope::kKeyPrefix + other.machineID, *bytes)) {
            std::fprintf(stderr, "could not place another computer's envelope\n");
            return 1;
        }
    }
    const sync::MirrorEnvelope envelope = heavyMirror(now);
    // Only the first publish writes: the others find the same bytes in the store.
    static_cast<void>(sync::MirrorEnvelope::publish(store, envelope, now));
    QElapsedTimer sinceLastWrite;
    sinceLastWrite.start();
    const double publish = medianMilliseconds(iterations, [&](int i) {
        static_cast<void>(sync::MirrorEnvelope::publish(store, envelope, now + i));
    });
    // The trimming alone, at the smallest budget, without the store's file work.
    const double encode = medianMilliseconds(iterations, [&](int) {
        static_cast<void>(sync::MirrorEnvelope::encodeWithinBudget(
            envelope, sync::MirrorEnvelope::kMinimumBudget));
    });
    // One encoding without trimming, the floor under every publish.
    const double encodeOnce = medianMilliseconds(iterations, [&](int) {
        static_cast<void>(sync::MirrorEnvelope::encodeWithinBudget(envelope, 1 << 30));
    });
    // A file written in the last two seconds is read again at every synchronise (its times
    // cannot yet tell a rewrite apart): the budget is for a folder at rest.
    const qint64 settleMs =
        static_cast<qint64>(system::CloudKeyValueStore::kSettledSeconds * 1000) + 100;
    if (sinceLastWrite.elapsed() < settleMs) {
        QThread::msleep(static_cast<unsigned long>(settleMs - sinceLastWrite.elapsed()));
    }
    static_cast<void>(sync::MirrorEnvelope::readAll(store)); // fills the decode cache
    const double readAll = medianMilliseconds(
        iterations, [&](int) { static_cast<void>(sync::MirrorEnvelope::readAll(store)); });
    std::printf("{\"publishMs\": %.3f, \"publishBudgetMs\": 30, \"trimAllLevelsMs\": %.3f, "
                "\"encodeOnceMs\": %.3f, \"readAllMs\": %.3f, \"readAllBudgetMs\": 1, "
                "\"budget\": %lld}\n",
                publish, encode, encodeOnce, readAll,
                static_cast<long long>(sync::MirrorEnvelope::storeBudget(
                    store, sync::MirrorEnvelope::kKeyPrefix + envelope.machineID)));
    return 0;
}
