#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetTokenTable.h"
#include "widgets/contract/WidgetTopSessions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Several Claude subscriptions seen as one pool whose capacity is the sum of the plans'
// capacities: pooled limit rows with their pace, the pooled week curve and series, and the
// pooled breakdown, token table and top sessions. Plain values and pure functions without
// state; time enters only as the `now` argument. Callable from any thread.
namespace quillmere::providers::claude::ClaudePool {

// One limit window of one member.
struct Window {
    std::optional<double> used; // percent; absent when the window has no data
    std::optional<base::Instant> resetAt;

    bool operator==(const Window&) const = default;
};

// One Claude account in the pool.
struct Member {
    QString name;
    std::optional<QString> plan;
    std::optional<Window> session; // five hours
    std::optional<Window> week;
    std::optional<Window> fable;
    bool isStale = false; // an old reading; it still counts in every row
    std::optional<QString> tier;
    std::optional<Window> sonnet;
    std::optional<Window> opus;

    bool operator==(const Member&) const = default;
};

// A plan's capacity weight.
struct Size {
    std::optional<double> fiveHour; // absent for plans without a five-hour limit
    double week = 0.0;

    bool operator==(const Size&) const = default;
};

// One member's part of one pooled window.
struct Share {
    QString name;
    std::optional<double> used;
    std::optional<base::Instant> resetAt;
    double weight = 0.0;

    bool operator==(const Share&) const = default;
};

enum class Tone { Safe, Over, Hit, Idle };

struct Pace {
    std::optional<double> elapsed; // pooled elapsed percent
    std::optional<double> delta;   // pooled used minus pooled elapsed
    Tone tone = Tone::Idle;
    QString status;

    bool operator==(const Pace&) const = default;
};

// One pooled limit row; `id` is "session", "week", "sonnet", "fable" or "opus".
struct Row {
    QString id;
    QString title;
    double used = 0.0;
    Pace pace;
    QString resets;
    std::optional<QString> noLimit; // only on a "No limit" row
    std::optional<base::Instant> nextReset;

    bool operator==(const Row&) const = default;
};

struct Rows {
    QList<Row> rows;
    QStringList unweighted; // members whose plan has no size, in input order
    QStringList stale;      // weighted members with an old reading, in input order

    bool operator==(const Rows&) const = default;
};

struct PooledUse {
    double used = 0.0;
    Pace pace;

    bool operator==(const PooledUse&) const = default;
};

inline constexpr double kSessionSeconds = 18000.0;
inline constexpr double kWeekSeconds = 604800.0;

// The tier is tried first, then the plan; nullopt for plans the pool cannot weigh.
std::optional<Size> size(const std::optional<QString>& plan, const std::optional<QString>& tier);
Rows rows(const QList<Member>& members, base::Instant now);
std::optional<Row> row(const QString& id, const QList<Row>& rows);
// Pooled use of `shares` and when the pool would run out, for a window of `window` seconds.
PooledUse pace(const QList<Share>& shares, base::Instant now, double window);
// "Resets: Work in 2h 5m, Home not started".
QString resetsText(const QList<Share>& shares, base::Instant now, double window);
// "45s", "59m", "1h 30m", "1d 1h"; negative seconds read as 0.
QString compactDuration(double seconds);

// Week curve and series.

struct HourPercent {
    double hours = 0.0;
    double percent = 0.0;

    bool operator==(const HourPercent&) const = default;
};

// One member's week.
struct WeekCurve {
    double weight = 0.0;
    double nowHours = 0.0;       // hours since the member's weekly window began
    double current = 0.0;        // used percent now
    QList<HourPercent> thisWeek; // ascending by hours
    QList<double> usual;         // percent at each whole hour 0...168

    bool operator==(const WeekCurve&) const = default;
};

struct PooledWeek {
    double nowHours = 0.0;
    double current = 0.0;
    QList<HourPercent> thisWeek;
    QList<double> usual; // 169 values

    bool operator==(const PooledWeek&) const = default;
};

struct SeriesPoint {
    base::Instant t;
    double v = 0.0;

    bool operator==(const SeriesPoint&) const = default;
};

struct WeightedPoints {
    double weight = 0.0;
    QList<SeriesPoint> points;
};

struct WeightedValues {
    double weight = 0.0;
    QList<double> values;
};

struct WeightedDays {
    double weight = 0.0;
    QMap<QString, double> days; // by "2025-01-31" day text
};

// Each member's week is stretched so that its own "now" lines up with the pool's. nullopt
// without members, without positive total weight, or when a member's week is incomplete.
std::optional<PooledWeek> weightedWeekCurve(const QList<WeekCurve>& curves);
// Step-wise weighted mean from the latest first instant on; empty when a member has no points
// or a weight is not positive.
QList<SeriesPoint> weightedPoints(const QList<WeightedPoints>& members);
// Lists aligned at their ends; as long as the shortest.
QList<double> weightedSeries(const QList<WeightedValues>& members);
// A member counts from its first day on; a gap after that counts as 0.
QMap<QString, double> weightedDays(const QList<WeightedDays>& members);

// Breakdown, tokens and top sessions.

// One product's part of a week's use; matched across members by exact name.
struct ShareRow {
    QString name;
    double share = 0.0; // percent of the week's use
    std::optional<double> limitShare;

    bool operator==(const ShareRow&) const = default;
};

struct BreakdownMember {
    double weight = 0.0;
    double used = 0.0; // weekly used percent
    QList<ShareRow> rows;
};

// Products by pooled share, largest first; empty when a contributing member has no rows.
QList<ShareRow> breakdownRows(const QList<BreakdownMember>& members);
// Sums of all tables; nullopt for none, the table itself for one.
std::optional<widgets::WidgetTokenTable> tokenTable(const QList<widgets::WidgetTokenTable>& tables);
// Each list joined, costliest first, at most `limit` rows; a session listed by more than one
// member counts once. nullopt for no members. REQUIRES: limit >= 0.
std::optional<widgets::WidgetTopSessions>
sessionRows(const QList<widgets::WidgetTopSessions>& members, qsizetype limit);

} // namespace quillmere::providers::claude::ClaudePool
