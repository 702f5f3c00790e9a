#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// Use of the weekly window by category, as the usage reply reports it.
struct ClaudeWeeklyBreakdown {
    struct Row {
        std::optional<QString> key;
        std::optional<QString> display_name;
        std::optional<double> percent; // share of the weekly window used by the category
        std::optional<double> percent_of_limit;

        bool operator==(const Row&) const = default;

        // `key`, else `display_name`, else the empty text.
        QString identity() const;
    };

    static constexpr qsizetype kMaxVisibleRows = 8;

    std::optional<QString> window_started_at;
    QList<Row> rows; // in the order received; empty when missing or unreadable

    bool operator==(const ClaudeWeeklyBreakdown&) const = default;

    QJsonObject toJson() const;
    // Never fails: a value that is not an object reads as a breakdown without rows, and wrong
    // parts read as absent.
    static ClaudeWeeklyBreakdown fromJson(const QJsonValue& json);

    // The first eight rows with a percent and a name that is not blank, in reply order.
    QList<Row> visibleRows() const;
    // The start of the week plus seven days; nullopt when the start is missing or unreadable.
    std::optional<base::Instant> weekEnd() const;
};

} // namespace quillmere::providers::claude
