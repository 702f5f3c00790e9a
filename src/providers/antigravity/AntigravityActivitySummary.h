#pragma once

#include "base/Instant.h"
#include "insights/SessionUsage.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace quillmere::providers::antigravity {

// How much the user worked with Antigravity on this computer, estimated from its conversation
// transcripts: turns and tokens per model and product, per day and per conversation. A plain
// value, copied and compared whole; any thread.
struct AntigravityActivitySummary {
    struct TokenCount {
        qint64 input = 0;
        qint64 output = 0;
        qint64 thinking = 0;

        bool operator==(const TokenCount&) const = default;
    };

    struct ModelActivity {
        QString model;  // "Antigravity" when the conversation chose none
        QString source; // "IDE" or "CLI"
        qint64 turns = 0;
        qint64 estimatedTokens = 0;
        base::Instant lastSeen;

        bool operator==(const ModelActivity&) const = default;
        QString id() const { return source + u'-' + model; }
    };

    using DayModels = QHash<QString, TokenCount>; // by model name

    qint64 totalTurns = 0;
    qint64 estimatedTokens = 0;
    QList<ModelActivity> modelActivities;
    std::optional<base::Instant> lastActivityAt;
    std::map<base::Instant, DayModels> days;  // by local day start
    std::map<base::Instant, qint64> dayTurns; // counted turns by local day start, like `days`
    QList<insights::SessionUsage> sessions;

    bool operator==(const AntigravityActivitySummary&) const = default;

    static AntigravityActivitySummary empty() { return {}; }

    // The tokens of the days at or after `since`, and each model's share of them.
    std::pair<TokenCount, QHash<QString, qint64>> tokens(base::Instant since) const;
    // The turns of the days at or after `since`.
    qint64 turns(base::Instant since) const;
    // (product, tokens) of the sessions' days at or after `since`, most first, then by name.
    QList<std::pair<QString, qint64>> tokensBySource(base::Instant since) const;

    // nullopt when a number cannot be written.
    std::optional<QJsonObject> toJson() const;
    // nullopt without "totalTurns", "estimatedTokens" or "modelActivities", or with any part
    // of the wrong kind.
    static std::optional<AntigravityActivitySummary> fromJson(const QJsonObject& json);
};

} // namespace quillmere::providers::antigravity
