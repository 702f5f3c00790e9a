// Top sessions of the phone cards and their per-account cache.
#include "base/Calendar.h"
#include "base/Characters.h"
#include "insights/SessionUsage.h"
#include "insights/SessionUsageRanking.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QHash>

#include <algorithm>

namespace quillmere::widgets::publisher::CompanionCards {

using insights::SessionUsage;

namespace {

// Applied after sorting, to each of the ranked lists separately.
constexpr qsizetype kListLength = 5;
constexpr qsizetype kTitleLength = 80;

// What must change before an account's lists are ranked again.
struct SessionsFingerprint {
    qsizetype count = 0;
    std::optional<base::Instant> newestEnd;
    double totalCost = 0.0;
    // Start of the current day. Without it the lists for today and the week would outlive midnight
    // when no session changed.
    base::Instant day;

    // A total that is not a number never matches, so such input is ranked every time.
    bool operator==(const SessionsFingerprint&) const = default;
};

// The lists may be handed out only while the fingerprint stored with them equals that of the
// current input.
struct CacheEntry {
    SessionsFingerprint fingerprint;
    WidgetTopSessions lists;
};

// Main thread only, like every card builder.
QHash<QString, CacheEntry>& cache()
{
    // Created on first use and kept until the program ends. topSessions() alone adds, replaces and
    // removes entries.
    static QHash<QString, CacheEntry> entries;
    return entries;
}

SessionsFingerprint fingerprint(const QList<SessionUsage>& sessions,
                                const QList<SessionUsage>& additional, base::Instant day)
{
    SessionsFingerprint print;
    print.count = sessions.size() + additional.size();
    print.day = day;
    for (const SessionUsage& session : sessions) {
        // Compares instead of taking the last element, so the sessions may come in any order. The
        // end stays unset when there are none.
        if (!print.newestEnd || session.end > *print.newestEnd) {
            print.newestEnd = session.end;
        }
        print.totalCost += session.totalCost();
    }
    return print;
}

// Takes its own copy, since sorting and cutting would otherwise change the caller's list. The sort
// has to come before the cut, or the top rows could be lost.
QList<WidgetSessionRow> ranked(QList<SessionUsage> sessions)
{
    sortSessions(sessions);
    // Without this test, resize() would pad a shorter list with empty sessions.
    if (sessions.size() > kListLength) {
        sessions.resize(kListLength);
    }
    return sessionRows(sessions);
}

// Keeps the part of each session from the cutoff on, so the rows count that part alone.
QList<SessionUsage> restricted(const QList<SessionUsage>& sessions, base::Instant cutoff)
{
    QList<SessionUsage> kept;
    for (const SessionUsage& session : sessions) {
        if (std::optional<SessionUsage> part = session.since(cutoff)) {
            kept.append(std::move(*part));
        }
    }
    return kept;
}

// Selects the same sessions as restricted() but keeps them whole. A session that cost 3 before the
// cutoff and 2 after it appears here with 5, there with 2.
QList<SessionUsage> touching(const QList<SessionUsage>& sessions, base::Instant cutoff)
{
    QList<SessionUsage> kept;
    for (const SessionUsage& session : sessions) {
        if (session.since(cutoff)) {
            kept.append(session);
        }
    }
    return kept;
}

} // namespace

// The sort is stable, so sessions that rank equal keep their incoming order and don't swap places
// between refreshes of the same data.
void sortSessions(QList<SessionUsage>& sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(), insights::SessionUsageRanking::ranksBefore);
}

QList<WidgetSessionRow> sessionRows(const QList<SessionUsage>& sessions)
{
    QList<WidgetSessionRow> rows;
    rows.reserve(sessions.size());
    for (const SessionUsage& session : sessions) {
        WidgetSessionRow row;
        // An untitled session leaves the row's title as it was constructed.
        if (session.title) {
            row.title = base::leftCharacters(*session.title, kTitleLength);
        }
        row.project = session.project;
        row.device = session.device;
        row.start = session.start;
        row.end = session.end;
        row.cost = session.totalCost();
        row.tokens = session.totalTokens();
        rows.append(row);
    }
    return rows;
}

WidgetTopSessions rankTopSessions(const QList<SessionUsage>& sessions,
                                  const QList<SessionUsage>& additional, base::Instant now,
                                  const base::Calendar& calendar)
{
    const base::Instant today = calendar.startOfDay(now);
    // Today is one of the seven days, hence 6 back: on the 10th the week starts with the 4th.
    const base::Instant weekStart = calendar.addDays(today, -6);
    // The additional sessions enter this list alone; the lists for today and the week, and the
    // usual cost, are built from sessions.
    QList<SessionUsage> all = insights::SessionUsageRanking::combine(additional, sessions);
    all.removeIf([](const SessionUsage& session) { return session.days.empty(); });

    WidgetTopSessions lists;
    lists.today = ranked(restricted(sessions, today));
    lists.todayWhole = ranked(touching(sessions, today));
    lists.week = ranked(restricted(sessions, weekStart));
    lists.weekWhole = ranked(touching(sessions, weekStart));
    lists.all = ranked(std::move(all));
    lists.usual = insights::SessionUsageRanking::medianSessionCost(sessions, now);
    return lists;
}

// The key names the account's cache entry. Returns nothing when there are no sessions at all, so
// the caller can tell that from lists to show.
std::optional<WidgetTopSessions> topSessions(const QString& key,
                                             const QList<SessionUsage>& sessions,
                                             const QList<SessionUsage>& additional,
                                             base::Instant now, const base::Calendar& calendar)
{
    // The entry goes too, so an account that lost its sessions doesn't keep its old lists in
    // memory.
    if (sessions.isEmpty() && additional.isEmpty()) {
        cache().remove(key);
        return std::nullopt;
    }
    const SessionsFingerprint current = fingerprint(sessions, additional, calendar.startOfDay(now));
    const auto found = cache().constFind(key);
    // A hit skips the copying, sorting and cutting of five lists; it still costs one pass over the
    // sessions for the fingerprint.
    if (found != cache().cend() && found->fingerprint == current) {
        return found->lists;
    }
    WidgetTopSessions lists = rankTopSessions(sessions, additional, now, calendar);
    // insert() replaces an older entry under the same key, so an account holds one set of lists at
    // a time.
    cache().insert(key, CacheEntry{current, lists});
    return lists;
}

} // namespace quillmere::widgets::publisher::CompanionCards
