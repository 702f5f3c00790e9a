/*
 * Sums a usage history from a given day onward and carries it to JSON and back. tokens() and
 * turns() walk the day-keyed maps, while tokensBySource() works from the sessions, so the two
 * kinds of total come from separate data. toJson() and fromJson() share the key names below, and
 * the small helpers decode the nested values. Reading is all or nothing: one bad model activity or
 * session makes fromJson() return nullopt instead of a partly filled summary. Sums saturate, so an
 * extreme count cannot wrap round to a negative total.
 */
#include "providers/antigravity/AntigravityActivitySummary.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/Saturating.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::antigravity {
namespace {

using base::json::JsonReader;
using base::json::JsonWriter;
using TokenCount = AntigravityActivitySummary::TokenCount;
using ModelActivity = AntigravityActivitySummary::ModelActivity;
using DayModels = AntigravityActivitySummary::DayModels;

// Summaries are written and read under these names, so changing one makes saved summaries fail to
// decode or lose an optional part. kAgyEstimatedTokens serves both the whole summary and each
// model activity.
constexpr QLatin1StringView kAgyTotalTurns{"totalTurns"};
constexpr QLatin1StringView kAgyEstimatedTokens{"estimatedTokens"};
constexpr QLatin1StringView kAgyModelActivities{"modelActivities"};
constexpr QLatin1StringView kAgyLastActivityAt{"lastActivityAt"};
constexpr QLatin1StringView kAgyDays{"days"};
constexpr QLatin1StringView kAgyDayTurns{"dayTurns"};
constexpr QLatin1StringView kAgySessions{"sessions"};
constexpr QLatin1StringView kAgyModel{"model"};
constexpr QLatin1StringView kAgySource{"source"};
constexpr QLatin1StringView kAgyTurns{"turns"};
constexpr QLatin1StringView kAgyLastSeen{"lastSeen"};
constexpr QLatin1StringView kAgyInput{"input"};
constexpr QLatin1StringView kAgyOutput{"output"};
constexpr QLatin1StringView kAgyThinking{"thinking"};

QJsonObject agyTokenCountJson(const TokenCount& count)
{
    // Stored as doubles, which are exact for whole numbers up to 2^53 (9007199254740992).
    return QJsonObject{{kAgyInput, static_cast<double>(count.input)},
                       {kAgyOutput, static_cast<double>(count.output)},
                       {kAgyThinking, static_cast<double>(count.thinking)}};
}

std::optional<TokenCount> agyTokenCount(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    // The reader is asked for all three counts before ok() is looked at, so one missing or wrong
    // count rejects the whole value and no half-filled count gets out.
    JsonReader reader(value.toObject());
    TokenCount count;
    count.input = reader.requiredInteger(kAgyInput);
    count.output = reader.requiredInteger(kAgyOutput);
    count.thinking = reader.requiredInteger(kAgyThinking);
    return reader.ok() ? std::optional<TokenCount>(count) : std::nullopt;
}

std::optional<DayModels> agyDayModels(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    DayModels models;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<TokenCount> count = agyTokenCount(it.value());
        if (!count) {
            return std::nullopt;
        }
        models.insert(it.key(), *count);
    }
    return models;
}

std::optional<ModelActivity> agyModelActivity(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    JsonReader reader(value.toObject());
    ModelActivity activity;
    activity.model = reader.requiredString(kAgyModel);
    activity.source = reader.requiredString(kAgySource);
    activity.turns = reader.requiredInteger(kAgyTurns);
    activity.estimatedTokens = reader.requiredInteger(kAgyEstimatedTokens);
    activity.lastSeen = reader.requiredInstant2001(kAgyLastSeen);
    return reader.ok() ? std::optional<ModelActivity>(activity) : std::nullopt;
}

} // namespace

std::pair<TokenCount, QHash<QString, qint64>>
AntigravityActivitySummary::tokens(base::Instant since) const
{
    TokenCount total;
    QHash<QString, qint64> byModel;
    // lower_bound starts at the first day whose start is not before `since`. A day is counted
    // whole or not at all: with `since` at noon, the day that began at midnight is left out, so a
    // caller who wants that day must pass its start.
    for (auto it = days.lower_bound(since); it != days.end(); ++it) {
        for (auto model = it->second.begin(); model != it->second.end(); ++model) {
            const TokenCount& count = model.value();
            total.input = base::saturatingAdd(total.input, count.input);
            total.output = base::saturatingAdd(total.output, count.output);
            total.thinking = base::saturatingAdd(total.thinking, count.thinking);
            qint64& sum = byModel[model.key()];
            // Input 100, output 40 and thinking 10 add 150 to the model's sum, while `total` keeps
            // the three apart.
            sum = base::saturatingAdd(
                sum, base::saturatingAdd(count.input,
                                         base::saturatingAdd(count.output, count.thinking)));
        }
    }
    return {total, byModel};
}

qint64 AntigravityActivitySummary::turns(base::Instant since) const
{
    qint64 total = 0;
    // Uses the same day boundary as tokens(), so both cover the same days for one `since`. A
    // summary without day turns gives 0.
    for (auto it = dayTurns.lower_bound(since); it != dayTurns.end(); ++it) {
        total = base::saturatingAdd(total, it->second);
    }
    return total;
}

QList<std::pair<QString, qint64>>
AntigravityActivitySummary::tokensBySource(base::Instant since) const
{
    QHash<QString, qint64> totals;
    for (const insights::SessionUsage& session : sessions) {
        // A session without a project has no product to be listed under, so its tokens are missing
        // from these rows.
        if (!session.project) {
            continue;
        }
        const std::optional<insights::SessionUsage> recent = session.since(since);
        if (!recent) {
            continue;
        }
        qint64& total = totals[*session.project];
        total = base::saturatingAdd(total, recent->totalTokens());
    }
    QList<std::pair<QString, qint64>> rows;
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        if (it.value() > 0) {
            rows.append({it.key(), it.value()});
        }
    }
    // QHash has no fixed order, so equal totals are ordered by name to keep the result the same
    // from run to run: IDE 500 and CLI 500 come out as CLI, then IDE.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return rows;
}

std::optional<QJsonObject> AntigravityActivitySummary::toJson() const
{
    QJsonArray activities;
    for (const ModelActivity& activity : modelActivities) {
        JsonWriter writer;
        writer.set(kAgyModel, activity.model);
        writer.set(kAgySource, activity.source);
        writer.set(kAgyTurns, activity.turns);
        writer.set(kAgyEstimatedTokens, activity.estimatedTokens);
        writer.setInstant2001(kAgyLastSeen, activity.lastSeen);
        // Checked per activity, since this writer is separate from the one for the summary below
        // and its failure would otherwise go unnoticed.
        if (!writer.ok()) {
            return std::nullopt;
        }
        activities.append(writer.object());
    }
    QJsonArray sessionArray;
    for (const insights::SessionUsage& session : sessions) {
        sessionArray.append(session.toJson());
    }
    JsonWriter writer;
    writer.set(kAgyTotalTurns, totalTurns);
    writer.set(kAgyEstimatedTokens, estimatedTokens);
    writer.set(kAgyModelActivities, activities);
    // The key is left out when no last activity is known, and fromJson() reads its absence back as
    // an empty optional.
    if (lastActivityAt) {
        writer.setInstant2001(kAgyLastActivityAt, *lastActivityAt);
    }
    // A day's models become an object keyed by model name, the shape agyDayModels() reads back.
    writer.set(kAgyDays, base::json::encodeDateKeyed(days, [](const DayModels& models) {
                   QJsonObject object;
                   for (auto it = models.begin(); it != models.end(); ++it) {
                       object.insert(it.key(), agyTokenCountJson(it.value()));
                   }
                   return object;
               }));
    writer.set(kAgyDayTurns, base::json::encodeDateKeyed(
                                 dayTurns, [](qint64 turns) { return QJsonValue(turns); }));
    writer.set(kAgySessions, sessionArray);
    return writer.ok() ? std::optional<QJsonObject>(writer.object()) : std::nullopt;
}

std::optional<AntigravityActivitySummary>
AntigravityActivitySummary::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    AntigravityActivitySummary summary;
    summary.totalTurns = reader.requiredInteger(kAgyTotalTurns);
    summary.estimatedTokens = reader.requiredInteger(kAgyEstimatedTokens);
    const QJsonArray activities = reader.requiredArray(kAgyModelActivities);
    summary.lastActivityAt = reader.optionalInstant2001(kAgyLastActivityAt);
    const std::optional<QJsonArray> days = reader.optionalArray(kAgyDays);
    const std::optional<QJsonArray> sessions = reader.optionalArray(kAgySessions);
    // Absent from caches written before turns were kept per day.
    const std::optional<QJsonArray> dayTurns = reader.optionalArray(kAgyDayTurns);
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : activities) {
        const std::optional<ModelActivity> activity = agyModelActivity(value);
        if (!activity) {
            return std::nullopt;
        }
        summary.modelActivities.append(*activity);
    }
    if (days) {
        std::optional<std::map<base::Instant, DayModels>> decoded =
            base::json::decodeDateKeyed<DayModels>(*days, agyDayModels);
        if (!decoded) {
            return std::nullopt;
        }
        summary.days = std::move(*decoded);
    }
    // Without this part dayTurns stays empty and turns() returns 0, even where totalTurns is
    // larger.
    if (dayTurns) {
        std::optional<std::map<base::Instant, qint64>> decoded =
            base::json::decodeDateKeyed<qint64>(
                *dayTurns, [](const QJsonValue& value) -> std::optional<qint64> {
                    // Takes whole numbers from 0 up to but not including 9.0e15. That bound is
                    // below 2^53, where doubles still hold every whole number, so the cast is
                    // exact: 12 gives 12, while 2.5, -1 and the text "12" give nullopt.
                    const double number = value.toDouble(-1.0);
                    return value.isDouble() && number >= 0 && number == std::floor(number) &&
                                   number < 9.0e15
                               ? std::optional<qint64>(static_cast<qint64>(number))
                               : std::nullopt;
                });
        if (!decoded) {
            return std::nullopt;
        }
        summary.dayTurns = std::move(*decoded);
    }
    // Absent sessions read as an empty list, but an entry that is not an object or fails to decode
    // rejects the summary.
    for (const QJsonValue& value : sessions.value_or(QJsonArray())) {
        const std::optional<insights::SessionUsage> session =
            value.isObject() ? insights::SessionUsage::fromJson(value.toObject()) : std::nullopt;
        if (!session) {
            return std::nullopt;
        }
        summary.sessions.append(*session);
    }
    return summary;
}

} // namespace quillmere::providers::antigravity
