#include "providers/common/CacheHitRate.h"

#include "providers/claude/ParseRecords.h"
#include "providers/codex/CodexPricing.h"
#include "providers/gemini/GeminiSessionData.h"

#include <algorithm>
#include <cmath>

namespace quillmere::providers::CacheHitRate {
namespace {

constexpr qint64 kMinimumModelInput = 100000;
constexpr qint64 kMinimumBaselineInput = 500000;
constexpr double kLowDrop = 0.3;

bool isPlaceholder(const QString& model)
{
    return model.startsWith(QLatin1Char('<'));
}

QList<std::pair<QString, Tokens>> candidates(const TokensByModel& tokens)
{
    QList<std::pair<QString, Tokens>> list;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        if (!isPlaceholder(it.key()) && it->input >= kMinimumModelInput) {
            list.append({it.key(), it.value()});
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.second.input != b.second.input ? a.second.input > b.second.input
                                                : a.first < b.first;
    });
    return list;
}

// One tally per key of `byModel`, made by `tally` from the key's counters.
template <typename ByModel, typename Tally>
TokensByModel tallies(const ByModel& byModel, Tally tally)
{
    TokensByModel tokens;
    for (auto it = byModel.cbegin(); it != byModel.cend(); ++it) {
        tokens.insert(it.key(), tally(it.value()));
    }
    return tokens;
}

} // namespace

TokensByModel tokensByModel(const QHash<QString, providers::claude::ClaudeTokenUsage>& byModel)
{
    return tallies(byModel, [](const providers::claude::ClaudeTokenUsage& usage) {
        return Tokens{usage.cacheReadTokens,
                      usage.inputTokens + usage.cacheCreationTokens + usage.cacheReadTokens};
    });
}

TokensByModel codexTokensByModel(const QHash<QString, providers::codex::CodexTokenUsage>& byModel)
{
    return tallies(byModel, [](const providers::codex::CodexTokenUsage& usage) {
        return Tokens{usage.cachedInput, usage.input};
    });
}

TokensByModel geminiTokensByModel(const QMap<QString, providers::gemini::GeminiTokenUsage>& byModel)
{
    return tallies(byModel, [](const providers::gemini::GeminiTokenUsage& usage) {
        return Tokens{usage.cached, usage.input};
    });
}

std::pair<qint64, qint64> totals(const TokensByModel& tokens)
{
    qint64 cacheRead = 0;
    qint64 input = 0;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        if (!isPlaceholder(it.key())) {
            cacheRead += it->cacheRead;
            input += it->input;
        }
    }
    return {cacheRead, input};
}

std::optional<Summary> summary(const TokensByModel& today, const TokensByModel& last7,
                               const TokensByModel& last30)
{
    const auto [read30, input30] = totals(last30);
    const auto [readToday, inputToday] = totals(today);
    const qint64 baselineRead = std::max<qint64>(0, read30 - readToday);
    const qint64 baselineInput = input30 - inputToday;
    std::optional<double> usual;
    if (baselineInput >= kMinimumBaselineInput) {
        usual =
            std::min(1.0, static_cast<double>(baselineRead) / static_cast<double>(baselineInput));
    }
    Summary result{QStringLiteral("Today"), {}, usual};
    QList<std::pair<QString, Tokens>> rows = candidates(today);
    if (rows.isEmpty()) {
        rows = candidates(last7);
        result.period = QStringLiteral("Last 7 Days");
    }
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    const bool isToday = result.period == QLatin1String("Today");
    for (const auto& [model, tokens] : rows) {
        const double rate = std::min(1.0, static_cast<double>(tokens.cacheRead) /
                                              static_cast<double>(tokens.input));
        result.rates.append({model, rate, isToday && usual && rate < *usual - kLowDrop});
    }
    return result;
}

QString percentText(double rate)
{
    return QString::number(static_cast<qint64>(std::floor(rate * 100.0))) + QLatin1Char('%');
}

std::optional<QString> explanation(const QList<ModelRate>& rates, std::optional<double> usual,
                                   const ModelNamer& prettyName)
{
    const auto low =
        std::find_if(rates.cbegin(), rates.cend(), [](const ModelRate& row) { return row.low; });
    if (low == rates.cend() || !usual) {
        return std::nullopt;
    }
    const std::optional<QString> label = prettyName ? prettyName(low->model) : std::nullopt;
    return label.value_or(low->model) + QStringLiteral(" reads ") + percentText(low->rate) +
           QStringLiteral(" of its input from cache today, against your usual ") +
           percentText(*usual) +
           QStringLiteral(". Input that misses the cache costs full price, so limits burn faster.");
}

} // namespace quillmere::providers::CacheHitRate
