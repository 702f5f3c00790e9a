/*
 * Reads and writes the per-category split of the weekly window, and derives from it the rows to
 * show and the end of the week. Reading keeps each array element as a row, however incomplete, and
 * visibleRows does the filtering later, so `rows` still mirrors the reply. The start time stays as
 * text until weekEnd parses it.
 */
#include "providers/claude/limits/ClaudeWeeklyBreakdown.h"

#include "providers/claude/limits/Iso8601Date.h"
#include "providers/claude/limits/LossyJson.h"

#include <QJsonArray>

namespace quillmere::providers::claude {

namespace {

constexpr QLatin1StringView kWindowStartedAt{"window_started_at"};
constexpr QLatin1StringView kRows{"rows"};
constexpr QLatin1StringView kKey{"key"};
constexpr QLatin1StringView kWeeklyBreakdownDisplayName{"display_name"};
constexpr QLatin1StringView kWeeklyBreakdownPercent{"percent"};
constexpr QLatin1StringView kPercentOfLimit{"percent_of_limit"};

// Seven days of 86400 seconds.
constexpr double kWeeklyBreakdownWeek = 604800.0;

// Only blanks and tabs count as blank, as the reply pads names with nothing else.
bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t') {
            return false;
        }
    }
    // An empty text reaches this point too and counts as blank.
    return true;
}

} // namespace

QString ClaudeWeeklyBreakdown::Row::identity() const
{
    // Only presence is tested: a key that is present but empty is returned as it is, without
    // falling back to the name.
    return key.value_or(display_name.value_or(QString()));
}

QJsonObject ClaudeWeeklyBreakdown::toJson() const
{
    QJsonObject json;
    lossy::insert(json, kWindowStartedAt, window_started_at);
    QJsonArray array;
    for (const Row& row : rows) {
        QJsonObject rowJson;
        lossy::insert(rowJson, kKey, row.key);
        lossy::insert(rowJson, kWeeklyBreakdownDisplayName, row.display_name);
        lossy::insert(rowJson, kWeeklyBreakdownPercent, row.percent);
        lossy::insert(rowJson, kPercentOfLimit, row.percent_of_limit);
        array.append(rowJson);
    }
    // Written even when there are no rows, unlike the optional values, which leave their key out.
    json.insert(kRows, array);
    return json;
}

ClaudeWeeklyBreakdown ClaudeWeeklyBreakdown::fromJson(const QJsonValue& json)
{
    // Qt turns a value of another type into an empty object here, and likewise into an empty array
    // for the rows.
    const QJsonObject object = json.toObject();
    ClaudeWeeklyBreakdown breakdown;
    breakdown.window_started_at = lossy::string(object.value(kWindowStartedAt));
    const QJsonArray rows = object.value(kRows).toArray();
    for (const QJsonValue& element : rows) {
        const QJsonObject row = element.toObject();
        // The initialisers follow the declaration order of Row. An element that is not an object
        // still adds a row, with all four values absent.
        breakdown.rows.append(Row{lossy::string(row.value(kKey)),
                                  lossy::string(row.value(kWeeklyBreakdownDisplayName)),
                                  lossy::number(row.value(kWeeklyBreakdownPercent)),
                                  lossy::number(row.value(kPercentOfLimit))});
    }
    return breakdown;
}

QList<ClaudeWeeklyBreakdown::Row> ClaudeWeeklyBreakdown::visibleRows() const
{
    QList<Row> visible;
    for (const Row& row : rows) {
        // Counts the rows kept, not the rows looked at, so a skipped row does not use up one of
        // the places.
        if (visible.size() == kMaxVisibleRows) {
            break;
        }
        // A percent of 0 is still shown, since only its presence is tested.
        if (row.percent && row.display_name && !isBlank(*row.display_name)) {
            visible.append(row);
        }
    }
    return visible;
}

std::optional<base::Instant> ClaudeWeeklyBreakdown::weekEnd() const
{
    const std::optional<base::Instant> start = parseISO8601Date(window_started_at);
    if (!start) {
        return std::nullopt;
    }
    // A start of 2026-01-05T14:00:00Z gives 2026-01-12T14:00:00Z.
    return *start + kWeeklyBreakdownWeek;
}

} // namespace quillmere::providers::claude
