#pragma once

#include "base/Instant.h"
#include "base/SmallMap.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace quillmere::insights {

// The usage of one model within one session on one day. A plain value.
struct SessionModelUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheReadTokens = 0;
    qint64 cacheCreationTokens = 0;
    double cost = 0.0;        // dollars, as the producer prices them
    double premiumCost = 0.0; // extra dollars for premium processing

    bool operator==(const SessionModelUsage&) const = default;
    SessionModelUsage& operator+=(const SessionModelUsage& other);

    QJsonObject toJson() const;
    // A missing or null "premiumCost" reads as 0; any other gap refuses the record.
    static std::optional<SessionModelUsage> fromJson(const QJsonObject& json);
};

using SessionModelMap = base::SmallMap<QString, SessionModelUsage>; // by model name
using SessionDays = std::map<base::Instant, SessionModelMap>;       // by local day start

// One conversation session's usage, split by day and model. Produced by the log parsers,
// ranked by the Top Sessions card. A plain value; every operation is pure except merge().
struct SessionUsage {
    QString id;
    std::optional<QString> title;
    std::optional<QString> project;
    std::optional<QString> device; // the other machine's label; absent for this one's sessions
    base::Instant start;
    base::Instant end;
    SessionDays days;

    bool operator==(const SessionUsage&) const = default;

    // The session restricted to its days at or after `cutoff`; nullopt when none is left.
    std::optional<SessionUsage> since(base::Instant cutoff) const;
    // The session without those models; an empty set returns it unchanged; nullopt when no
    // day is left.
    std::optional<SessionUsage> excludingModels(const QSet<QString>& models) const;
    // Each session without those models, the ones left with no day dropped.
    static QList<SessionUsage> excludingModels(const QList<SessionUsage>& sessions,
                                               const QSet<QString>& models);
    // All days before `cutoff` folded into the earliest of them.
    SessionUsage collapsingDays(base::Instant cutoff) const;
    // Adds `other` (same id only) into this session.
    void merge(const SessionUsage& other);

    QList<SessionModelUsage> allModelUsages() const;
    qint64 totalTokens() const; // saturates instead of overflowing
    double totalCost() const;   // premium not added: it is inside `cost` already
    SessionModelMap modelTotals() const;
    // The ratio to `reference` when it is 2 or more.
    std::optional<double> costMultiple(std::optional<double> reference) const;

    // A display title from prompt text: trimmed, image markers and runs of spaces removed, at
    // most 160 characters; nullopt for empty text, markup and injected instruction blocks.
    static std::optional<QString> cleanTitle(QStringView text);

    QJsonObject toJson() const;
    // nullopt when a required key is missing or mistyped, or "days" has odd length.
    static std::optional<SessionUsage> fromJson(const QJsonObject& json);
};

} // namespace quillmere::insights
