#pragma once

#include "base/Calendar.h"
#include "base/DayMemo.h"
#include "base/Instant.h"
#include "providers/codex/CodexPricing.h"
#include "providers/codex/RolloutLine.h"
#include "providers/codex/SessionLogRecords.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>

namespace quillmere::providers::codex {

// Reads one rollout file (plain or zstd) into a FileParseResult, its model counts and how far
// it got, continuing from a cache entry where one is given. Keeps the line decoder's buffers
// between files. Not thread-safe: one per worker.
class RolloutParser {
public:
    // The state of one file read, seeded from a cache entry or empty, and updated by every line.
    struct State {
        base::Calendar calendar;
        base::Instant fallbackDate; // the time of lines without a usable timestamp
        base::Instant now;          // relative resets count from here
        std::optional<CodexTokenUsage> lastTotals;
        qint64 fastTokens = 0;
        qint64 ultrafastTokens = 0;
        double premiumCost = 0.0;
        CodexModelCounts modelCounts;
        std::optional<QString> lastTurnModel;
        CodexServiceTier serviceTier = CodexServiceTier::Standard;
        CodexSessionMeta meta;
        CodexDayUsage days;
        std::map<QString, LoggedNamedLimit> namedLimits; // by name
        std::optional<CodexRateLimits> rateLimits;
        std::optional<base::Instant> rateLimitsAt;
        std::optional<QString> planType;
        std::optional<base::Instant> latestTimestamp;
        std::optional<base::Instant> restartDay;
        CodexTokenUsage restartDayTokens;
        // The day and the price last looked up, so most lines skip the time zone and the
        // price table.
        base::DayMemo day;
        std::optional<QString> pricedModel;
        base::Instant pricedDay;
        ModelPricing pricing;

        State(base::Calendar calendar, base::Instant fallbackDate, base::Instant now);
        // Continues where `cached` left off.
        void seed(const CachedFile& cached);
    };

    struct Outcome {
        FileParseResult result;
        CodexModelCounts modelCounts;
        qint64 parsedBytes = 0;
        quint64 parsedDigest = 0; // CachedFile::parsedDigest
    };

    // nullopt when the file cannot be read (or a zstd file is asked to continue). `cached` is
    // continued only when the bytes it was read from stand as they were (its parsedDigest); else
    // the file is read from its start. `dayCutoff`: the first day kept in the per-day usage;
    // nullopt keeps the 30 days before today.
    std::optional<Outcome> parseFile(const QString& path, const CachedFile* cached,
                                     base::Instant fallbackDate,
                                     std::optional<base::Instant> dayCutoff, base::Instant now,
                                     const base::Calendar& calendar);

    // One line without its newline; `capacity` as RolloutLineDecoder::decode. A line that is
    // not a JSON object changes nothing.
    void parseLine(std::string_view line, std::size_t capacity, State& state);

    // The counts between two cumulative totals; after a restart (input plus output went down)
    // the new totals whole.
    static CodexTokenUsage tokenDelta(const std::optional<CodexTokenUsage>& previous,
                                      const CodexTokenUsage& current);
    // The named bucket a rate-limit record belongs to; nullopt for the main Codex bucket.
    static std::optional<QString> namedLimitName(const std::optional<QString>& limitId,
                                                 const std::optional<QString>& limitName,
                                                 const std::optional<QString>& model);
    // A window as the rules read it; nullptr gives the empty window. An unreadable reset
    // writes one console line.
    static CodexRateLimitWindow decodeWindow(const RolloutWindow* window, base::Instant now);

    // Lines handed to parseLine() since construction.
    qint64 linesRead() const { return m_linesRead; }

private:
    void applyTokens(const RolloutLine& line, base::Instant date, State& state);
    void applyRateLimits(const RolloutLine& line, State& state);
    void applyFirstPrompt(const RolloutLine& line, State& state);
    void countModel(std::string_view model, State& state);

    RolloutLineDecoder m_decoder;
    RolloutLine m_line; // reused so its lists keep their storage
    qint64 m_linesRead = 0;
};

} // namespace quillmere::providers::codex
