/*
 * Turns lists of session records into ranked, merged or pruned lists, and reads and writes the
 * archive document. The functions that join records by id go through SessionsById, which finds a
 * record by id and keeps the order of first arrival. They differ in how they join: uniqueByID()
 * adds usage up, combine() picks one whole record, and topSince() replaces recent days and keeps
 * older ones. Ranking and pruning sort light entries or pointers into the caller's list and copy
 * sessions only at the end. Nothing is kept between calls.
 */
#include "insights/SessionUsageRanking.h"

#include "base/Calendar.h"
#include "base/Json.h"

#include <QJsonArray>

#include <algorithm>
#include <vector>

namespace quillmere::insights::SessionUsageRanking {
namespace {

// One day longer than kMedianAge, so the age limit in pruneArchive() drops no session that
// medianSessionCost() would still count at the same `now`.
constexpr double kArchiveAge = 2'678'400.0; // 31 days
constexpr double kMedianAge = 2'592'000.0;  // 30 days
constexpr qsizetype kMaxPruned = 600;
// Keeps sessions of next to no cost from pulling the median down.
constexpr double kSmallestMedianCost = 0.05;

constexpr QLatin1StringView kSchemaVersionKey{"schemaVersion"};
constexpr QLatin1StringView kSessions{"sessions"};

// Stored sessions keyed by id, remembering the order ids were first met so results stay
// deterministic within one run.
struct SessionsById {
    // Positions in `sessions`, not pointers, because appending may move the records.
    QHash<QString, qsizetype> index;
    QList<insights::SessionUsage> sessions;

    // Null for an unknown id. The pointer holds only until the next add().
    insights::SessionUsage* find(const QString& id)
    {
        const auto found = index.constFind(id);
        return found == index.cend() ? nullptr : &sessions[found.value()];
    }
    // Call only after find() returned null: a second add() of an id would keep both records and
    // let the index reach just the later one.
    void add(insights::SessionUsage session)
    {
        // Must come before the append: the size is then the new record's position, and the id has
        // not been moved away yet.
        index.insert(session.id, sessions.size());
        sessions.append(std::move(session));
    }
};

} // namespace

QString toRaw(Period period)
{
    switch (period) {
    case Period::Today:
        return QStringLiteral("today");
    case Period::Week:
        return QStringLiteral("week");
    case Period::All:
        break;
    }
    return QStringLiteral("all");
}

// Compares with what toRaw() writes, so the names stand in one place. The match is exact, case
// included.
std::optional<Period> periodFromRaw(QStringView raw)
{
    for (const Period period : {Period::Today, Period::Week, Period::All}) {
        if (raw == toRaw(period)) {
            return period;
        }
    }
    return std::nullopt;
}

QString toRaw(Scope scope)
{
    return scope == Scope::Period ? QStringLiteral("period") : QStringLiteral("whole");
}

std::optional<Scope> scopeFromRaw(QStringView raw)
{
    for (const Scope scope : {Scope::Period, Scope::Whole}) {
        if (raw == toRaw(scope)) {
            return scope;
        }
    }
    return std::nullopt;
}

QByteArray ArchiveFile::encode() const
{
    QJsonArray array;
    for (const insights::SessionUsage& session : sessions) {
        array.append(session.toJson());
    }
    base::json::JsonWriter writer;
    writer.set(kSchemaVersionKey, schemaVersion);
    writer.set(kSessions, array);
    return base::json::compact(writer.object());
}

std::optional<ArchiveFile> ArchiveFile::decode(QByteArrayView bytes)
{
    const std::optional<QJsonObject> json = base::json::parseObject(bytes);
    if (!json) {
        return std::nullopt;
    }
    base::json::JsonReader reader(*json);
    ArchiveFile file;
    file.schemaVersion = static_cast<int>(reader.requiredInteger(kSchemaVersionKey));
    const QJsonArray sessions = reader.requiredArray(kSessions);
    if (!reader.ok()) {
        return std::nullopt;
    }
    // One session that does not decode refuses the whole file, so a caller never takes a partial
    // archive for a complete one.
    file.sessions.reserve(sessions.size());
    for (const QJsonValue& value : sessions) {
        std::optional<insights::SessionUsage> session =
            value.isObject() ? insights::SessionUsage::fromJson(value.toObject()) : std::nullopt;
        if (!session) {
            return std::nullopt;
        }
        file.sessions.append(std::move(*session));
    }
    return file;
}

base::Instant periodStart(Period period, const base::Calendar& calendar, base::Instant now)
{
    const base::Instant today = calendar.startOfDay(now);
    switch (period) {
    case Period::Today:
        return today;
    case Period::Week: {
        // Six days back plus today make seven: on the 10th the week starts on the 10th - 6, the
        // 4th. Taking startOfDay() again puts the result on a day start, which is how session days
        // are keyed.
        const base::Instant weekStart = calendar.startOfDay(calendar.addDays(today, -6));
        // Falls back to today alone when the calendar yields no usable date.
        return weekStart.isFinite() ? weekStart : today;
    }
    case Period::All:
        break;
    }
    // Earlier than any real day, so All cuts nothing off.
    return base::Instant::distantPast();
}

bool ranksBefore(const insights::SessionUsage& a, const insights::SessionUsage& b)
{
    const double costA = a.totalCost();
    const double costB = b.totalCost();
    if (costA != costB) {
        return costA > costB;
    }
    return a.totalTokens() > b.totalTokens();
}

// A `limit` beyond the list returns every session, and 0 returns none.
QList<insights::SessionUsage> top(const QList<insights::SessionUsage>& sessions, qsizetype limit)
{
    Q_ASSERT(limit >= 0);
    // Each total walks all days and models of a session, so it is computed once here and not at
    // every comparison of the sort.
    struct Keyed {
        double cost;
        qint64 tokens;
        const insights::SessionUsage* session;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(sessions.size()));
    for (const insights::SessionUsage& session : sessions) {
        keyed.push_back({session.totalCost(), session.totalTokens(), &session});
    }
    // Same order as ranksBefore(), with the id added, so sessions with different ids never tie and
    // the result does not depend on the input order.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.cost != b.cost) {
            return a.cost > b.cost;
        }
        if (a.tokens != b.tokens) {
            return a.tokens > b.tokens;
        }
        // Unicode scalar order: UTF-8 bytes compare the same way.
        return a.session->id.toUtf8() < b.session->id.toUtf8();
    });
    QList<insights::SessionUsage> result;
    const qsizetype count = std::min(limit, sessions.size());
    result.reserve(count);
    for (qsizetype at = 0; at < count; ++at) {
        result.append(*keyed[static_cast<std::size_t>(at)].session);
    }
    return result;
}

// From `cutoff` on, a fresh record replaces what the archive knew; before it, archived days are
// kept. With cutoff 5, archived days 1, 5 and 6 and fresh days 5, 6 and 7 give 1, 5, 6 and 7, with
// 5 and 6 as the fresh record has them. Archived sessions without a fresh record stay as they are.
// A second fresh record of one id replaces the first one's days from `cutoff` on.
QList<insights::SessionUsage> topSince(const QList<insights::SessionUsage>& archived,
                                       const QList<insights::SessionUsage>& fresh,
                                       base::Instant cutoff, qsizetype limit)
{
    SessionsById stored;
    for (const insights::SessionUsage& session : archived) {
        // If the archive repeats an id, the first record wins and the others are ignored, not
        // added.
        if (!stored.find(session.id)) {
            stored.add(session);
        }
    }
    for (const insights::SessionUsage& incoming : fresh) {
        insights::SessionUsage* old = stored.find(incoming.id);
        if (!old) {
            stored.add(incoming.collapsingDays(cutoff));
            continue;
        }
        insights::SessionUsage merged = incoming;
        for (auto day = old->days.begin(); day != old->days.lower_bound(cutoff); ++day) {
            // try_emplace() keeps a day the fresh record already has, so an archived day only
            // fills a gap and is not added on top.
            merged.days.try_emplace(day->first, day->second);
        }
        // Fresh values win; the archive only supplies what the fresh record lacks.
        if (!merged.title) {
            merged.title = old->title;
        }
        if (!merged.project) {
            merged.project = old->project;
        }
        if (!merged.device) {
            merged.device = old->device;
        }
        merged.start = incoming.start < old->start ? incoming.start : old->start;
        merged.end = incoming.end >= old->end ? incoming.end : old->end;
        *old = merged.collapsingDays(cutoff);
    }
    return top(stored.sessions, limit);
}

QList<insights::SessionUsage> uniqueByID(const QList<insights::SessionUsage>& sessions)
{
    std::vector<const insights::SessionUsage*> pointers;
    pointers.reserve(static_cast<std::size_t>(sessions.size()));
    for (const insights::SessionUsage& session : sessions) {
        pointers.push_back(&session);
    }
    return uniqueByID(pointers);
}

QList<insights::SessionUsage> uniqueByID(const std::vector<const insights::SessionUsage*>& sessions)
{
    SessionsById stored;
    // Room for the case that no two ids are equal, so neither container grows during the loop.
    stored.index.reserve(static_cast<qsizetype>(sessions.size()));
    stored.sessions.reserve(static_cast<qsizetype>(sessions.size()));
    for (const insights::SessionUsage* session : sessions) {
        if (insights::SessionUsage* first = stored.find(session->id)) {
            // Adds the usage up, which is right for records that each hold a part of the session;
            // for two full copies of one session combine() is the fit.
            first->merge(*session);
        } else {
            stored.add(*session);
        }
    }
    // Kept as long as the parse's records: no room left for sessions that merged.
    stored.sessions.squeeze();
    return stored.sessions;
}

// Records of one id are taken as copies of the same usage, so one is chosen whole and nothing is
// summed. The survivor stays at the position where its id was first met.
QList<insights::SessionUsage> combine(const QList<insights::SessionUsage>& first,
                                      const QList<insights::SessionUsage>& second)
{
    SessionsById stored;
    for (const QList<insights::SessionUsage>* list : {&first, &second}) {
        for (const insights::SessionUsage& candidate : *list) {
            insights::SessionUsage* existing = stored.find(candidate.id);
            if (!existing) {
                stored.add(candidate);
                continue;
            }
            const double existingCost = existing->totalCost();
            const double candidateCost = candidate.totalCost();
            if (existingCost > candidateCost) {
                continue;
            }
            // On equal cost the stored record gives way only if it carries a device label and the
            // candidate carries none. Two labelled or two unlabelled copies leave the first in
            // place.
            if (existingCost == candidateCost && !(existing->device && !candidate.device)) {
                continue;
            }
            *existing = candidate;
        }
    }
    return stored.sessions;
}

QList<insights::SessionUsage> pruneArchive(const QList<insights::SessionUsage>& sessions,
                                           base::Instant now)
{
    const base::Instant threshold = now - kArchiveAge;
    // Sorted as pointers, so only the sessions kept are copied.
    std::vector<const insights::SessionUsage*> recent;
    recent.reserve(static_cast<std::size_t>(sessions.size()));
    for (const insights::SessionUsage& session : sessions) {
        // A session that ended exactly 31 days ago still counts as recent.
        if (session.end >= threshold) {
            recent.push_back(&session);
        }
    }
    // Nothing left out: the list itself, shared rather than copied session by session.
    if (recent.size() == static_cast<std::size_t>(sessions.size()) &&
        recent.size() <= static_cast<std::size_t>(kMaxPruned)) {
        return sessions;
    }
    if (recent.size() > static_cast<std::size_t>(kMaxPruned)) {
        // Needed only to choose which 600 stay. Being stable, it lets sessions with equal ends
        // keep their input order, so the same input always gives the same cut. Below the limit the
        // input order is untouched.
        std::stable_sort(recent.begin(), recent.end(),
                         [](const insights::SessionUsage* a, const insights::SessionUsage* b) {
                             return a->end > b->end;
                         });
        recent.resize(static_cast<std::size_t>(kMaxPruned));
    }
    QList<insights::SessionUsage> kept;
    kept.reserve(static_cast<qsizetype>(recent.size()));
    for (const insights::SessionUsage* session : recent) {
        kept.append(*session);
    }
    return kept;
}

std::optional<double> medianSessionCost(const QList<insights::SessionUsage>& sessions,
                                        base::Instant now)
{
    const base::Instant threshold = now - kMedianAge;
    std::vector<double> costs;
    for (const insights::SessionUsage& session : sessions) {
        const double cost = session.totalCost();
        // Both bounds include their own value: a cost of exactly 0.05 counts.
        if (session.end >= threshold && cost >= kSmallestMedianCost) {
            costs.push_back(cost);
        }
    }
    // With fewer values a single unusual session would sway the median too much to compare with.
    if (costs.size() < 5) {
        return std::nullopt;
    }
    std::sort(costs.begin(), costs.end());
    // Five costs 1, 2, 3, 4 and 10 have their middle at index 2, giving 3. Six costs 1 to 6 give
    // index 3, and the mean of indexes 2 and 3 is 3.5. The sort has to come first.
    const std::size_t middle = costs.size() / 2;
    if (costs.size() % 2 == 1) {
        return costs[middle];
    }
    return (costs[middle - 1] + costs[middle]) / 2.0;
}

} // namespace quillmere::insights::SessionUsageRanking
