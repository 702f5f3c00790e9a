#pragma once

namespace quillmere::history {

// Sync of the daily usage histories between the user's computers. Only what the application
// core calls is here yet; the sync is off until it is built.
class DailyUsageHistorySyncService {
public:
    static DailyUsageHistorySyncService& shared()
    {
        static DailyUsageHistorySyncService service;
        return service;
    }

    // Writes this computer's pending envelope at once when the sync is active.
    void flushPending() {}
};

} // namespace quillmere::history
