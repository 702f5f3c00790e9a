#pragma once

#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/TranscriptReader.h"

#include <vector>

namespace quillmere::providers::claude {

// One transcript of the parse window with its cache entry, which must outlive the fold.
struct WindowFile {
    TranscriptFile file;
    TranscriptIdentity identity;
    const CachedFile* entry = nullptr;
};

// The parse window's usage with every reply counted once.
struct ReplyFold {
    base::Instant since;
    // All transcripts together: each reply once, on the day and model of its first copy, with
    // the usage of its largest.
    DayUsageMap days;
    // Per transcript, in the order given: its lines without a message id, and the replies it is
    // the first of its session to hold, so a session's records added up count a reply once.
    std::vector<DayUsageMap> sessionDays;
};

// Folds the replies of `files` in their order, which the caller keeps fixed (by path), so the
// result never depends on a listing's order. Days and replies before `since` are left out of
// `days`; `sessionDays` keeps every day. Pure.
ReplyFold foldReplies(const std::vector<WindowFile>& files, base::Instant since);

} // namespace quillmere::providers::claude
