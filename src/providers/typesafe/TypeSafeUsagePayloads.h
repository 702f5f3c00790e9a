#pragma once

#include "core/ProviderUsageSnapshot.h"
#include "providers/common/ProviderRequest.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::typesafe {

// The TypeSafe console's daily usage reply and the snapshot built from the replies of every
// signed-in account. TypeSafe reports no prices: money is estimated from input tokens. Pure;
// any thread.
namespace TypeSafeUsagePayloads {

constexpr double kDollarsPerMillionInputTokens = 0.042;
constexpr int kDays = 7;

struct Bucket {
    QString day; // compared as text only
    std::optional<QString> apiKeyId;
    std::optional<QString> apiKeyName;
    qint64 requests = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;

    bool operator==(const Bucket&) const = default;
};

struct AccountUsage {
    TypeSafeSessionAccount account;
    QList<Bucket> buckets;
};

// The "buckets" of a reply; nullopt when it is missing, or when any bucket lacks a required
// key or holds a count that is not a whole number within 64 bits.
std::optional<QList<Bucket>> decodeBuckets(const QByteArray& body);

// The figures of the seven latest days across every account: totals, the cost per request,
// one meter per API key when there are several, and the daily points.
core::ProviderUsageSnapshot makeSnapshot(const QList<AccountUsage>& usages, base::Instant now);

// "code", else "detail", of a JSON error body's first 2048 bytes, cut to 80 characters; for
// the log.
std::optional<QString> errorSummary(const QByteArray& body);
// A 403 whose first 512 bytes say "cross-origin" (any case).
bool isCrossOriginRefusal(int status, const QByteArray& body);
// "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest" and "Origin" for the console at
// `console` ("https://host").
HeaderList browserHeaders(const QString& console);

} // namespace TypeSafeUsagePayloads

} // namespace quillmere::providers::typesafe
