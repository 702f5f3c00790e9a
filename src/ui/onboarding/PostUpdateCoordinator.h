#pragma once

#include "services/AppcastParser.h"
#include "ui/onboarding/ReleaseNotes.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::services {
class AppUpdater;
}
namespace quillmere::system {
class NetworkProxyManager;
}

namespace quillmere::ui::onboarding {

class WhatsNewView;

// What happens on the first launch of a newer build: the widget host is restarted on the new
// build, the builds whose notes are unseen are recorded ("QM.whatsNewPendingFromBuild" <
// build ≤ "QM.whatsNewPendingToBuild"), the updater looks again 45 s later for an even newer
// build, and, while "Show what's new after updating" is on, the notes of that range are read
// from the feed the updater uses and shown once. Main thread; what it is given outlives it.
class PostUpdateCoordinator : public QObject {
    Q_OBJECT

public:
    PostUpdateCoordinator(base::Preferences& preferences, base::Clock& clock,
                          services::AppUpdater& updater, system::NetworkProxyManager& proxies,
                          qint64 currentBuild, QObject* parent = nullptr);
    ~PostUpdateCoordinator() override;

    static PostUpdateCoordinator& shared();
    // The running build: the program's build number, 0 when it has none or it is not whole.
    static qint64 programBuild();

    // Once per process, before the launch goes on: retires the old widget host after an update.
    QCoro::Task<> prepareWidgetRecovery();
    void handleLaunch();

    // The feed's items of the default and "v6" channels; none when no feed answered (the
    // pending range then waits for a later launch). Two tries, 1.5 s apart.
    QCoro::Task<std::optional<QList<services::AppcastItem>>> fetchAppcastItems();
    QCoro::Task<> showReleaseNotes(qint64 from, qint64 to);

    QWidget* window() const { return m_window; }
    WhatsNewView* view() const;
    void closeWindow();

    // Stand-ins for tests.
    std::function<bool()> onboardingPending;
    std::function<void()> retireWidgets;

private:
    void presentPendingNotesIfNeeded();
    void presentWindow(const QString& subtitle, const QList<WhatsNewSection>& sections,
                       bool showSectionHeaders);
    QCoro::Task<> convergenceRecheck();

    base::Preferences& m_preferences;
    base::Clock& m_clock;
    services::AppUpdater& m_updater;
    system::NetworkProxyManager& m_proxies;
    const qint64 m_currentBuild;
    QPointer<QWidget> m_window;
    bool m_didPrepareWidgetRecovery = false;
};

} // namespace quillmere::ui::onboarding
