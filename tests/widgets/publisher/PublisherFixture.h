#pragma once

#include "base/Clock.h"
#include "core/UsageHistory.h"
#include "model/AppViewModelFixture.h"
#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/common/ProviderResetNotifier.h"
#include "sync/MirrorEnvelope.h"
#include "sync/phone/LiveActivityPusher.h"
#include "system/CloudKeyValueStore.h"
#include "system/MemorySecretStore.h"
#include "system/WidgetCenter.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QDir>

#include <memory>
#include <utility>

namespace quillmere::widgets::publisher::testing {

inline const base::Instant kStart = base::Instant::fromSecondsSince1970(1'800'000'000);

// Stores (seconds before kStart, value) points in the usage history file `key`, to be loaded by
// the view model made later.
inline void seedUsageHistory(const QString& key,
                             const QList<std::pair<double, double>>& agesAndValues)
{
    core::UsageHistory history(key, 18000.0, 10.0, kStart);
    for (const auto& [age, value] : agesAndValues) {
        history.record(value, kStart - age);
    }
}

// A publisher over a model of fake tools, a manual clock, a sync folder in the temporary home
// and a fake widget host. Counts passes and guard calls.
class PublisherFixture : public app::testing::AppViewModelFixture {
protected:
    PublisherFixture()
        : m_clock(kStart)
    {
        // The model's clock starts where the publisher's does, before anything sleeps on it.
        app::testing::AppViewModelFixture::m_clock.setNow(kStart);
        QDir().mkpath(m_home.file(QStringLiteral("sync")));
        m_cloud.setFolder(m_home.file(QStringLiteral("sync")));
        providers::claude::ClaudeTokenSyncService::Environment sync;
        sync.store = &m_cloud;
        sync.preferences = &m_preferences;
        sync.clock = &m_clock;
        sync.home = m_home.path();
        m_tokenSyncService = std::make_unique<providers::claude::ClaudeTokenSyncService>(sync);
        m_tokenSync = m_tokenSyncService.get();
        m_resolver =
            std::make_unique<providers::claude::ClaudeActiveAccountResolver>(m_home.path());
    }

    ~PublisherFixture() override { releaseModel(); }

    // The publisher and the model's view models hold this fixture's clock and sync store, and
    // their pending work wakes when the clock goes: both go first. Fixtures whose providers
    // hold their own members call this from their destructors too.
    void releaseModel()
    {
        m_publisher.reset();
        m_model.reset();
    }

    WidgetSnapshotPublisher& publisher()
    {
        if (!m_publisher) {
            WidgetSnapshotPublisher::Environment environment;
            environment.clock = &m_clock;
            environment.cloud = &m_cloud;
            environment.widgetCenter = &m_widgets;
            environment.tokenSync = m_tokenSyncService.get();
            environment.activeAccounts = m_resolver.get();
            environment.sweepGuard = [this](base::Instant) { ++m_guardCalls; };
            environment.appVersion = QStringLiteral("1.0");
            environment.appPath = QStringLiteral("/opt/quillmere");
            environment.machineLabel = QStringLiteral("Studio");
            environment.livePusher = &m_livePusher;
            environment.publishEnvelope = [this](const sync::MirrorEnvelope& envelope,
                                                 base::Instant) -> std::optional<int> {
                m_envelopes.append(envelope);
                return m_publishResult;
            };
            m_publisher = std::make_unique<WidgetSnapshotPublisher>(environment);
            QObject::connect(m_publisher.get(), &WidgetSnapshotPublisher::published,
                             m_publisher.get(), [this](const WidgetPayload& payload) {
                                 ++m_passes;
                                 m_lastPayload = payload;
                             });
        }
        return *m_publisher;
    }

    // Shows `tool` as connected at `percent`.
    void connect(core::ToolID tool, double percent)
    {
        app::testing::FakeToolProvider& provider = fake(tool);
        provider.percent = percent;
        provider.text = QString::number(percent) + QLatin1Char('%');
    }

    base::ManualClock m_clock;
    system::CloudKeyValueStore m_cloud;
    system::FakeWidgetCenter m_widgets;
    std::unique_ptr<providers::claude::ClaudeTokenSyncService> m_tokenSyncService;
    std::unique_ptr<providers::claude::ClaudeActiveAccountResolver> m_resolver;
    // Off until a test gives it a relay address; a loopback relay may play the service.
    system::MemorySecretStore m_liveSecrets{m_clock};
    sync::LiveActivityPusher m_livePusher{{&m_preferences, &m_cloud, &m_liveSecrets, true}};
    std::unique_ptr<WidgetSnapshotPublisher> m_publisher;
    int m_passes = 0;
    int m_guardCalls = 0;
    WidgetPayload m_lastPayload;
    QList<sync::MirrorEnvelope> m_envelopes;
    std::optional<int> m_publishResult = 100; // bytes written; none: not written
};

} // namespace quillmere::widgets::publisher::testing
