#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::cursor {

// One day of Cursor's suggestion statistics.
struct CursorDailyStats {
    QString date; // "yyyy-MM-dd" in the user's time zone; empty when the day had no record
    qint64 tabSuggestedLines = 0;
    qint64 tabAcceptedLines = 0;
    qint64 composerSuggestedLines = 0;
    qint64 composerAcceptedLines = 0;

    bool operator==(const CursorDailyStats&) const = default;

    qint64 acceptedLines() const { return tabAcceptedLines + composerAcceptedLines; }
    qint64 suggestedLines() const { return tabSuggestedLines + composerSuggestedLines; }
};

// One Composer conversation as Cursor keeps it on this computer.
struct CursorConversation {
    QString id; // the composer id
    std::optional<QString> name;
    std::optional<QString> model;
    std::optional<QString> mode;
    qint64 totalLinesAdded = 0;
    qint64 totalLinesRemoved = 0;
    qint64 inputTokens = 0;  // summed over its messages
    qint64 outputTokens = 0; // summed over its messages
    std::optional<base::Instant> createdAt;
    std::optional<base::Instant> lastUpdatedAt;

    bool operator==(const CursorConversation&) const = default;
};

// Who wrote the lines of the most recent scored commits.
struct CursorAIAttribution {
    double aiPercentage = 0.0; // mean over the commits counted
    qint64 tabLinesAdded = 0;
    qint64 tabLinesDeleted = 0;
    qint64 composerLinesAdded = 0;
    qint64 composerLinesDeleted = 0;
    qint64 humanLinesAdded = 0;
    qint64 humanLinesDeleted = 0;
    int commitCount = 0;

    bool operator==(const CursorAIAttribution&) const = default;
};

// Everything read from Cursor's local databases in one pass.
struct CursorUsageData {
    CursorDailyStats todayStats;
    QList<CursorDailyStats> weekStats;            // seven days, oldest first, today last
    QList<CursorConversation> todayConversations; // most recently active first
    CursorAIAttribution recentAttribution;
    std::optional<QString> primaryModel; // the model most of today's conversations use

    bool operator==(const CursorUsageData&) const = default;
};

} // namespace quillmere::providers::cursor
