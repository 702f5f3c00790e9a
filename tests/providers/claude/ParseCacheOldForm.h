#pragma once

#include "base/Json.h"
#include "providers/claude/ParseCache.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace quillmere::providers::claude {

// `entry`'s replies as caches held them before their compact index: an array a reply of [key as
// 32 hex digits, day, model or null, six counters, premium, prompt group when it has one].
inline QJsonArray oldFormReplies(const CachedFile& entry)
{
    QJsonArray replies;
    for (const CountedReply& reply : entry.replies) {
        const ClaudeTokenUsage& usage = reply.usage;
        QJsonArray fields{QString::fromLatin1(reply.key.toHex()),
                          reply.day.secondsSince2001(),
                          reply.model ? QJsonValue(*reply.model) : QJsonValue(),
                          QJsonValue(usage.inputTokens),
                          QJsonValue(usage.outputTokens),
                          QJsonValue(usage.cacheCreationTokens),
                          QJsonValue(usage.cacheReadTokens),
                          QJsonValue(usage.cacheCreation5mTokens),
                          QJsonValue(usage.cacheCreation1hTokens),
                          usage.premiumCost};
        if (reply.group) {
            fields.append(reply.group->toString());
        }
        replies.append(fields);
    }
    return replies;
}

// The document `cache` as written before replies took their compact form: each entry's
// "replyIndex" replaced by the "replies" of oldFormReplies().
inline QJsonObject oldFormCacheJson(const CacheFile& cache)
{
    QJsonObject json = base::json::parseObject(cache.encode()).value_or(QJsonObject());
    QJsonObject entries = json.value(QLatin1StringView("entries")).toObject();
    for (auto it = cache.entries.cbegin(); it != cache.entries.cend(); ++it) {
        QJsonObject entry = entries.value(it.key()).toObject();
        entry.remove(QLatin1StringView("replyIndex"));
        entry.insert(QLatin1StringView("replies"), oldFormReplies(it.value()));
        entries.insert(it.key(), entry);
    }
    json.insert(QLatin1StringView("entries"), entries);
    return json;
}

inline QByteArray oldFormCacheText(const CacheFile& cache)
{
    return base::json::compact(oldFormCacheJson(cache));
}

} // namespace quillmere::providers::claude
