#pragma once

#include "base/Digest128.h"
#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/TranscriptReader.h"

#include <QString>

#include <memory>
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
// A digest of `days`, bit for bit: a record made from them is known again by it without a copy.
base::Digest128 digestOf(const DayModelUsages& days);

class ReplyFoldIndex;

// The parse window's usage with every reply counted once.
struct ReplyFold {
    base::Instant since;
    // All transcripts together: each reply once, on the day and model of its first copy, with
    // the usage of its largest.
    DayUsageMap days;
    // Per transcript, in the order given: its lines without a message id, and the replies it is
    // the first of its session to hold, so a session's records added up count a reply once.
    std::vector<DayModelUsages> sessionDays;
    // The kept copy of each reply and each session's transcripts, so that lines appended to a
    // transcript fold in alone. It points into the entries folded, which must outlive it.
    std::shared_ptr<ReplyFoldIndex> index;
};

// Folds the replies of `files` in their order, which the caller keeps fixed (by path), so the
// result never depends on a listing's order. Days and replies before `since` are left out of
// `days`; `sessionDays` keeps every day. Pure.
ReplyFold foldReplies(const std::vector<WindowFile>& files, base::Instant since);

// A transcript of the window whose entry was continued after lines were appended to it:
// `files[position].entry` is the new entry, `before` the one `fold` was made with, alive still.
struct AppendedFile {
    std::size_t position;
    const CachedFile* before;
};

// Folds what was appended to one transcript into `fold`, made by foldReplies() with the same
// `since` for the same transcripts in the same order (all other entries unchanged), with the
// same result as foldReplies() on `files`. Costs the transcript's replies and its session, not
// the window. False when the append cannot be folded in alone (a reply moved to another day or
// model, a premium whose sum would take another order, a counter at its limit, an entry that
// lost what `fold` holds): then `fold` is spoilt and must be made again.
bool foldAppended(ReplyFold& fold, const std::vector<WindowFile>& files,
                  const AppendedFile& appended);

} // namespace quillmere::providers::claude
