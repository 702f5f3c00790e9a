#pragma once

#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/TranscriptReader.h"

#include <QString>

#include <optional>
#include <vector>

namespace quillmere::providers::claude {

// One transcript of the parse window with its cache entry, which must outlive the fold.
struct WindowFile {
    TranscriptFile file;
    TranscriptIdentity identity;
    const CachedFile* entry = nullptr;
};

// One transcript's usage on one day under one model (kUnattributed for usage without one).
struct DayModelUsage {
    base::Instant day;
    QString model;
    ClaudeTokenUsage usage;

    bool operator==(const DayModelUsage&) const = default;
};

// A transcript's usage by day and model: days in order, a day's models in the order first met.
// A flat list: a map of hashes per day held kilobytes for the one or two models of a day.
using DayModelUsages = std::vector<DayModelUsage>;

// Adds `usage` to the entry of `day` and `model` (kUnattributed when absent), made when missing.
void addDayModelUsage(DayModelUsages& days, base::Instant day, const std::optional<QString>& model,
                      const ClaudeTokenUsage& usage);

// The parse window's usage with every reply counted once.
struct ReplyFold {
    base::Instant since;
    // All transcripts together: each reply once, on the day and model of its first copy, with
    // the usage of its largest.
    DayUsageMap days;
    // Per transcript, in the order given: its lines without a message id, and the replies it is
    // the first of its session to hold, so a session's records added up count a reply once.
    std::vector<DayModelUsages> sessionDays;
};

// Folds the replies of `files` in their order, which the caller keeps fixed (by path), so the
// result never depends on a listing's order. Days and replies before `since` are left out of
// `days`; `sessionDays` keeps every day. Pure.
ReplyFold foldReplies(const std::vector<WindowFile>& files, base::Instant since);

} // namespace quillmere::providers::claude
