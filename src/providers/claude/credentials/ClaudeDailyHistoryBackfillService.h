#pragma once

#include "accounts/AppAccount.h"

#include <QList>

namespace quillmere::providers::claude {

// Rebuilds the daily Claude history from the accounts' transcripts, once per version. Only
// what the launch calls is here yet.
class ClaudeDailyHistoryBackfillService {
public:
    static void runIfNeeded(const QList<accounts::AppAccount>& /*accounts*/) {}
};

} // namespace quillmere::providers::claude
