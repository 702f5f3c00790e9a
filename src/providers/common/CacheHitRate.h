#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere::providers::claude {
struct ClaudeTokenUsage;
}
namespace quillmere::providers::codex {
struct CodexTokenUsage;
}
namespace quillmere::providers::gemini {
struct GeminiTokenUsage;
}

namespace quillmere::providers {

// How much of a tool's input came from the prompt cache, per model, today (or over the last
// 7 days when today is thin) against the user's usual rate over the last 30 days. Pure
// functions on values; nothing is stored. Identifiers starting with "<" are parser
// placeholders, never models, and are ignored everywhere.
namespace CacheHitRate {

struct Tokens {
    qint64 cacheRead = 0;
    qint64 input = 0; // all input, cache reads included

    bool operator==(const Tokens&) const = default;
};

struct ModelRate {
    QString model;
    double rate = 0.0; // 0…1
    bool low = false;  // today's rate is well below the usual one

    bool operator==(const ModelRate&) const = default;
};

struct Summary {
    QString period; // "Today" or "Last 7 Days"
    QList<ModelRate> rates;
    std::optional<double> usual;

    bool operator==(const Summary&) const = default;
};

using TokensByModel = QMap<QString, Tokens>;

// A tool parser's per-model counters as tallies, every key kept. Claude counts input read from
// and written to the cache apart from the rest, so its input is the three summed; Codex's and
// Gemini's input already holds the cached part.
TokensByModel tokensByModel(const QHash<QString, providers::claude::ClaudeTokenUsage>& byModel);
TokensByModel codexTokensByModel(const QHash<QString, providers::codex::CodexTokenUsage>& byModel);
TokensByModel
geminiTokensByModel(const QMap<QString, providers::gemini::GeminiTokenUsage>& byModel);

// (cache reads, input) summed over the real models.
std::pair<qint64, qint64> totals(const TokensByModel& tokens);
// Absent when neither today nor the last 7 days has a model with 100,000 input tokens.
std::optional<Summary> summary(const TokensByModel& today, const TokensByModel& last7,
                               const TokensByModel& last30);
// "87%": the rate floored to a whole percent.
QString percentText(double rate);
// Turns a model identifier into its readable name; nullopt keeps the identifier.
using ModelNamer = std::function<std::optional<QString>(const QString& model)>;

// The note under the table for the first low row; nullopt without a low row or usual rate.
std::optional<QString> explanation(const QList<ModelRate>& rates, std::optional<double> usual,
                                   const ModelNamer& prettyName = {});

} // namespace CacheHitRate
} // namespace quillmere::providers
