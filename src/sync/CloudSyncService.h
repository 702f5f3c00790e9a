#pragma once

#include "sync/UsageSnapshotStore.h"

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

// Stages provider tokens for the phone. Only what the application core calls is here yet.
class DirectFetchExporter {
public:
    static void start() {}
};

} // namespace quillmere::sync
