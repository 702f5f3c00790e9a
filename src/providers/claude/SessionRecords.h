#pragma once

#include "insights/SessionUsage.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/ReplyFold.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quillmere::providers::claude {

// One transcript's session record: its priced days from `since` on; nullopt when it has no
// usable day. `fallbackEnd` (the file's modification date) stands in for a missing last
// activity. Sub-agent records carry no title. Pure.
std::optional<insights::SessionUsage> makeSessionUsage(const QString& sessionID, bool isSubagent,
                                                       const DayUsageMap& days, base::Instant since,
                                                       const std::optional<SessionMeta>& meta,
                                                       base::Instant fallbackEnd);
// The same from a transcript's usage by day and model.
std::optional<insights::SessionUsage> makeSessionUsage(const QString& sessionID, bool isSubagent,
                                                       const DayModelUsages& days,
                                                       base::Instant since,
                                                       const std::optional<SessionMeta>& meta,
                                                       base::Instant fallbackEnd);
// Whether `session`, a record of the same days and `fallbackEnd`, shows what one made from
// `meta` would: then it stands for that record as it is.
bool showsMeta(const insights::SessionUsage& session, bool isSubagent,
               const std::optional<SessionMeta>& meta, base::Instant fallbackEnd);

using SessionPair = std::pair<insights::SessionUsage, bool>; // (record, is sub-agent)

// Main transcripts' records first, order kept otherwise, so a session's own title wins
// wherever records of one id are merged.
void sortMainSessionsFirst(QList<SessionPair>& pairs);

} // namespace quillmere::providers::claude
