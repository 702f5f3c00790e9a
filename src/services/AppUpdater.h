#pragma once

#include "base/Instant.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::services {

// The program's updater, handed to the popover and the settings window. No update framework is
// wired in yet: it never checks, finds nothing and has nothing waiting, so the popover footer
// shows the version. Main thread.
class AppUpdater : public QObject {
    Q_OBJECT

public:
    static AppUpdater& shared()
    {
        static AppUpdater updater;
        return updater;
    }

    bool canCheckForUpdates() const { return false; }
    bool isCheckingForUpdates() const { return false; }
    std::optional<base::Instant> lastNoUpdateFoundAt() const { return std::nullopt; }
    // Short version of a downloaded update waiting to be installed.
    std::optional<QString> pendingUpdateShortVersion() const { return std::nullopt; }

    std::optional<base::Instant> lastUpdateCheckDate() const { return std::nullopt; }
    // Why the update feed keeps failing; none while it works.
    std::optional<QString> feedHealthSummary() const { return std::nullopt; }

    // Starts a check in the background when one is possible.
    void checkForUpdatesInBackground() {}
    // A check the user asked for; what it finds the updater presents.
    void checkForUpdates() {}
    // The updater's own automatic-check and automatic-install flags.
    void setAutomaticallyChecksForUpdates(bool /*on*/) {}
    void setAutomaticallyDownloadsUpdates(bool /*on*/) {}
    // Installs the waiting update and relaunches; nothing when none waits.
    void installPendingUpdate() {}
    // Announces a change so observers redraw.
    void announceChange() { Q_EMIT changed(); }

Q_SIGNALS:
    // Any published field changed.
    void changed();
};

} // namespace quillmere::services
