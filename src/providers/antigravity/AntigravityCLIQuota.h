#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::antigravity {

// Reads the quota that Antigravity's command line prints for "-p /usage --output-format json".
// Pure functions of their input; any thread.
namespace AntigravityCLIQuota {

// One quota bucket of the reply.
struct Row {
    QString id;    // "agy-" + the bucket's id or a slug; unique within one reply
    QString label; // "Group · Bucket"; never empty
    double usedPercent = 0.0;
    std::optional<base::Instant> resetTime;
    std::optional<double> windowSeconds;

    bool operator==(const Row&) const = default;
};

// The reply's rows, most used first (ties in reply order); nullopt, never an empty list, when
// the bytes are not a JSON object, hold no groups array or no usable bucket.
std::optional<QList<Row>> parseReply(const QByteArray& bytes);
// The "groups" array of `object`, or of an object up to `depth` levels below it, also through
// JSON texts held in string values.
std::optional<QJsonArray> findGroups(const QJsonObject& object, int depth);
// "5h" → 18000, "Weekly" → 604800, "1.5 hours" → 5400; nullopt for a phrase of no known length.
std::optional<double> windowLength(const QString& phrase);

} // namespace AntigravityCLIQuota
} // namespace quillmere::providers::antigravity
