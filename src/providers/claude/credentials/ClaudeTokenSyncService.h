#pragma once

namespace quillmere::providers::claude {

// Sync of the local Claude accounts' tokens between the user's computers. Only what the
// application core calls is here yet; the sync is off until it is built.
class ClaudeTokenSyncService {
public:
    static ClaudeTokenSyncService& shared()
    {
        static ClaudeTokenSyncService service;
        return service;
    }

    // Starts the sync when "QM.pro.iCloudDataSyncEnabled" is on and a sync folder is chosen.
    void start() {}
    // Pushes the pending local accounts at once.
    void flushPending() {}
};

} // namespace quillmere::providers::claude
