#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexRateLimits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace quillmere::providers::codex {

// The lenient decoders of what Codex sources send: the app server's "account/rateLimits/read"
// result (lower camel case) and the ChatGPT backend's and the global-reset feed's replies
// (snake case). A missing or mistyped member takes a default, a record without what
// identifies it is dropped, and lists from the network are capped before decoding. None ever
// fails. `now` turns members that count seconds from now into instants. Pure; any thread.

// App server.
CodexRateLimits decodeRPCRateLimits(const QJsonObject& result, base::Instant now);
CodexRateLimits decodeRPCLimitBucket(const QJsonObject& bucket, base::Instant now);
std::optional<CodexNamedLimit> decodeRPCNamedLimit(const QJsonObject& bucket, base::Instant now);
std::optional<CodexSpendLimit> decodeRPCSpendLimit(const std::optional<QJsonObject>& object);
std::optional<CodexBankedReset> decodeRPCBankedReset(const QJsonObject& object);
// Both key spellings.
CodexRateLimitWindow decodeLimitWindow(const std::optional<QJsonObject>& object, base::Instant now);

// ChatGPT backend and the global-reset feed.
std::optional<CodexCredits> decodeWebCredits(const std::optional<QJsonObject>& object);
std::optional<CodexSpendLimit> decodeWebSpendLimit(const std::optional<QJsonObject>& object,
                                                   base::Instant now);
QList<CodexNamedLimit> decodeWebNamedLimits(const std::optional<QJsonArray>& list,
                                            base::Instant now);
std::optional<CodexNamedLimit> decodeWebNamedLimit(const QJsonObject& object, base::Instant now);
CodexRateLimitWindow decodeWebNamedWindow(const std::optional<QJsonObject>& object,
                                          base::Instant now);
std::optional<qint64> decodeWebAvailableCount(const std::optional<QJsonObject>& object);
CodexBankedResetInventory decodeWebBankedInventory(const std::optional<QJsonObject>& object);
std::optional<CodexBankedReset> decodeWebBankedReset(const QJsonObject& object);
QList<CodexBankedResetHistoryEvent> decodeWebHistory(const std::optional<QJsonArray>& list);
std::optional<CodexBankedResetHistoryEvent> decodeWebHistoryEvent(const QJsonObject& object);
QList<CodexGlobalResetAnnouncement> decodeGlobalResetFeed(const std::optional<QJsonArray>& list);
std::optional<CodexGlobalResetAnnouncement> decodeGlobalResetEvent(const QJsonObject& object);

} // namespace quillmere::providers::codex
