#pragma once

#include "system/CloudEntryLimits.h"

#include <QList>

namespace quillmere::sync {

// The entries of the sync folder this program reads, for the store's reading rules: each kind
// with the largest value it may have (the envelopes' own limits, a synced setting's for the
// small kinds) and whether its key names the computer that wrote it. Everything else in the
// folder is passed over.
QList<system::CloudReadingRule> syncFolderReadingRules();

} // namespace quillmere::sync
