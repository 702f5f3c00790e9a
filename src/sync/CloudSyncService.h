#pragma once

#include "base/Instant.h"
#include "sync/UsageSnapshotStore.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quillmere::widgets {
struct WidgetPayload;
}

namespace quillmere::sync {

// Sync of the settings through the sync folder. Only what the launch calls is here yet: the
// sync stays off. Main thread.
class CloudSyncService {
public:
    static CloudSyncService& shared()
    {
        static CloudSyncService service;
        return service;
    }

    // Starts or stops the sync from "QM.pro.iCloudSyncEnabled" and the chosen sync folder.
    void refresh() {}
};

// A sign-in the phone may use to read a provider itself. Held in memory only: it goes to the
// keyring, never into a file, a log or the sync folder.
struct DirectToken {
    enum class Origin { macExported, deviceLogin };

    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresAtUnixSeconds;
    std::optional<QString> subscriptionType;
    base::Instant updatedAt;
    Origin origin = Origin::macExported;
};

// Stages provider tokens for the phone. Only what the application core and the widget publisher
// call is here yet: nothing is staged.
class DirectFetchExporter {
public:
    static void start() {}
    // The phone seen lately (and the mirror on), and the extra Claude accounts' tokens by key.
    static void stageRequestedTokens(bool /*phoneRecentlySeen*/,
                                     const QList<QPair<QString, std::optional<DirectToken>>>&)
    {
    }
};

// Sends the phone's live feed through the relay. Only what the widget publisher calls is here
// yet: nothing is sent.
class LiveActivityPusher {
public:
    static LiveActivityPusher& shared()
    {
        static LiveActivityPusher pusher;
        return pusher;
    }

    void pushUpdate(const widgets::WidgetPayload& /*payload*/, base::Instant /*now*/) {}
};

} // namespace quillmere::sync
