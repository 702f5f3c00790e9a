/*
 * Checks how CompanionCards sorts sessions, turns them into widget rows, ranks them into the lists
 * for today, the week and all time, and caches those lists. The session() helper builds usage from
 * day offsets and figures, and titles() or ids() reduce a result to names that can be compared.
 * Days are counted in UTC from a fixed midnight. The cache lives on between calls and tests, so
 * the cache tests use keys of their own and tell a reused list from a new one by its titles.
 */
#include "base/Calendar.h"
#include "insights/SessionUsage.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets {
namespace {

namespace Cards = publisher::CompanionCards;
using insights::SessionUsage;

constexpr double kDay = 86400.0;
// Midnight, as the day keys in session() need. The constant lists further down are built from it
// during static initialisation, which runs in order of definition, so it has to stay above them.
const base::Instant kToday = base::Instant::fromSecondsSince1970(1772409600); // 2026-03-02 UTC
const base::Instant kNoon = kToday + kDay / 2;

template <typename Case>
std::string companionTopCaseName(const ::testing::TestParamInfo<Case>& param)
{
    return std::string(param.param.name);
}

// A fixed zone keeps the day boundaries the same on machines set to any other zone.
const base::Calendar& utc()
{
    static const base::Calendar calendar(QTimeZone::utc());
    return calendar;
}

// A session with one model entry per day, `daysAgo` → (cost, tokens).
SessionUsage session(const QString& id, const std::map<int, std::pair<double, qint64>>& days,
                     std::optional<QString> title = std::nullopt)
{
    SessionUsage usage;
    usage.id = id;
    // Falling back to the id lets the ranking tests name sessions by id in titles(). It also means
    // that a test for an absent title has to reset it afterwards.
    usage.title = title ? title : std::optional<QString>(id);
    for (const auto& [daysAgo, figures] : days) {
        insights::SessionModelUsage model;
        model.cost = figures.first;
        model.inputTokens = figures.second;
        usage.days[kToday - daysAgo * kDay][QStringLiteral("m")] = model;
    }
    // The days are sorted by date, so the first key is the oldest day and the last the newest. A
    // session with days 1 and 0 starts at yesterday's midnight and ends one hour into today.
    usage.start = usage.days.empty() ? kToday : usage.days.begin()->first;
    usage.end = usage.days.empty() ? kToday : usage.days.rbegin()->first + 3600.0;
    return usage;
}

QList<QString> titles(const QList<WidgetSessionRow>& rows)
{
    QList<QString> result;
    for (const WidgetSessionRow& row : rows) {
        // The question mark keeps a row without a title visible in the comparison.
        result.append(row.title.value_or(QStringLiteral("?")));
    }
    return result;
}

QList<QString> ids(const QList<SessionUsage>& sessions)
{
    QList<QString> result;
    for (const SessionUsage& usage : sessions) {
        result.append(usage.id);
    }
    return result;
}

// sortSessions.

struct SortCase {
    const char* name;
    QList<std::tuple<QString, double, qint64>> sessions; // id, cost, tokens
    QList<QString> order;
};

class SortSessionsTest : public ::testing::TestWithParam<SortCase> {};

// In the mixed row, b and d tie at cost 3 with 5 tokens and stay in input order, e follows with
// cost 2, then a and c tie at cost 1. An unstable sort could swap such pairs.
TEST_P(SortSessionsTest, OrdersByCostThenTokensKeepingTies)
{
    QList<SessionUsage> sessions;
    for (const auto& [id, cost, tokens] : GetParam().sessions) {
        sessions.append(session(id, {{0, {cost, tokens}}}));
    }
    Cards::sortSessions(sessions);
    EXPECT_EQ(ids(sessions), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SortSessionsTest,
    ::testing::Values(
        SortCase{"Empty", {}, {}},
        SortCase{"HigherCostFirst", {{"a", 1.0, 100}, {"b", 2.0, 10}}, {"b", "a"}},
        SortCase{"EqualCostMoreTokensFirst", {{"a", 1.0, 10}, {"b", 1.0, 20}}, {"b", "a"}},
        SortCase{"FullTiesKeepInputOrder",
                 {{"c", 1.0, 10}, {"a", 1.0, 10}, {"b", 1.0, 10}},
                 {"c", "a", "b"}},
        SortCase{"MixedWithTies",
                 {{"a", 1.0, 10}, {"b", 3.0, 5}, {"c", 1.0, 10}, {"d", 3.0, 5}, {"e", 2.0, 100}},
                 {"b", "d", "e", "a", "c"}}),
    companionTopCaseName<SortCase>);

// sessionRows.

TEST(CompanionSessionRowsTest, CutsTitlesToEightyCharactersAndSumsFigures)
{
    // Two days of one session make one row: the cost is 0.5 + 1.25, the tokens 30 + 70, and the
    // start is the older day.
    SessionUsage usage = session("s", {{1, {0.5, 30}}, {0, {1.25, 70}}}, QString(120, u'x'));
    usage.project = QStringLiteral("proj");
    const QList<WidgetSessionRow> rows = Cards::sessionRows({usage});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, QString(80, u'x'));
    EXPECT_EQ(rows[0].project, QStringLiteral("proj"));
    EXPECT_DOUBLE_EQ(rows[0].cost, 1.75);
    EXPECT_EQ(rows[0].tokens, 100);
    EXPECT_EQ(rows[0].start, kToday - kDay);
}

// A character is what the reader sees: an emoji (two UTF-16 units) counts once and is kept whole.
TEST(CompanionSessionRowsTest, CountsTitleCharactersAsTheReaderSeesThem)
{
    const QString emoji = QStringLiteral("\U0001F680");
    // 79 letters and the emoji make 80 characters but 81 UTF-16 units, so a cut by units would
    // split the emoji.
    const SessionUsage usage =
        session("s", {{0, {1.0, 1}}}, QString(79, u'x') + emoji + QStringLiteral("tail"));
    EXPECT_EQ(Cards::sessionRows({usage})[0].title, QString(79, u'x') + emoji);
}

TEST(CompanionSessionRowsTest, KeepsAnAbsentTitleAbsent)
{
    SessionUsage usage = session("s", {{0, {1.0, 1}}});
    usage.title.reset();
    EXPECT_EQ(Cards::sessionRows({usage})[0].title, std::nullopt);
}

// rankTopSessions.

TEST(CompanionRankTopSessionsTest, TodayCountsOnlyTodayWhileTodayWholeCountsWholeSessions)
{
    // acrossMidnight cost 5 yesterday and 1 today. It therefore ranks below todayOnly (2) when
    // today alone counts, and above it with its whole cost of 6. The week is today and the six
    // days before: lastWeek, six days back, is in, and tooOld, seven days back, appears in the
    // all-time list alone.
    const QList<SessionUsage> sessions{
        session("acrossMidnight", {{1, {5.0, 50}}, {0, {1.0, 10}}}),
        session("todayOnly", {{0, {2.0, 20}}}),
        session("lastWeek", {{6, {9.0, 90}}}),
        session("tooOld", {{7, {20.0, 1}}}),
    };
    const WidgetTopSessions lists = Cards::rankTopSessions(sessions, {}, kNoon, utc());
    EXPECT_EQ(titles(lists.today), (QList<QString>{"todayOnly", "acrossMidnight"}));
    EXPECT_DOUBLE_EQ(lists.today[1].cost, 1.0);
    EXPECT_EQ(titles(lists.todayWhole), (QList<QString>{"acrossMidnight", "todayOnly"}));
    EXPECT_DOUBLE_EQ(lists.todayWhole[0].cost, 6.0);
    EXPECT_EQ(titles(lists.week), (QList<QString>{"lastWeek", "acrossMidnight", "todayOnly"}));
    // No session here reaches across the start of the week, so both week lists agree.
    EXPECT_EQ(titles(lists.weekWhole), (QList<QString>{"lastWeek", "acrossMidnight", "todayOnly"}));
    EXPECT_EQ(titles(lists.all),
              (QList<QString>{"tooOld", "lastWeek", "acrossMidnight", "todayOnly"}));
    EXPECT_EQ(lists.usual, std::nullopt); // fewer than five sessions
}

TEST(CompanionRankTopSessionsTest, KeepsFiveOfSevenSessionsOfToday)
{
    QList<SessionUsage> sessions;
    for (int i = 1; i <= 7; ++i) {
        sessions.append(session(QString::number(i), {{0, {double(i), 1}}}));
    }
    const WidgetTopSessions lists = Cards::rankTopSessions(sessions, {}, kNoon, utc());
    // The list stops at five, but the usual cost is taken over all seven sessions; the median of
    // the five shown would be 5.
    EXPECT_EQ(titles(lists.today), (QList<QString>{"7", "6", "5", "4", "3"}));
    // Costs 1 to 7 in the last 30 days: the median is 4.
    EXPECT_EQ(lists.usual, 4.0);
}

TEST(CompanionRankTopSessionsTest, OnlyAdditionalSessionsFillTheAllTimeList)
{
    // The session is 40 days old, outside today and the week, and arrives through the second
    // argument. It must reach the all-time list even though the first argument is empty.
    const WidgetTopSessions lists =
        Cards::rankTopSessions({}, {session("old", {{40, {3.0, 1}}})}, kNoon, utc());
    EXPECT_TRUE(lists.today.isEmpty());
    EXPECT_TRUE(lists.todayWhole.isEmpty());
    EXPECT_TRUE(lists.week.isEmpty());
    EXPECT_TRUE(lists.weekWhole.isEmpty());
    EXPECT_EQ(titles(lists.all), (QList<QString>{"old"}));
    EXPECT_EQ(lists.usual, std::nullopt);
}

// The cache: a first call ranks `before`; the second call, with `after`, either gets the cached
// lists (titles of `before`) or fresh ones (titles of `after`).

struct CacheCase {
    const char* name;
    QList<SessionUsage> before;
    QList<SessionUsage> after;
    QList<SessionUsage> afterAdditional;
    double laterBy; // seconds between the calls
    QList<QString> allTitles;
};

// The same figures under other titles, so a reused list shows the old titles.
const QList<SessionUsage> kBefore{session("a", {{0, {2.0, 10}}}, QStringLiteral("old a")),
                                  session("b", {{1, {1.0, 10}}}, QStringLiteral("old b"))};
const QList<SessionUsage> kRenamed{session("a", {{0, {2.0, 10}}}, QStringLiteral("new a")),
                                   session("b", {{1, {1.0, 10}}}, QStringLiteral("new b"))};
// The total cost rises from 3.0 to 3.5.
const QList<SessionUsage> kCostChanged{session("a", {{0, {2.5, 10}}}, QStringLiteral("new a")),
                                       session("b", {{1, {1.0, 10}}}, QStringLiteral("new b"))};
// Half a unit of cost moves from one session to the other, so the total stays 3.0 and the cached
// lists are kept.
const QList<SessionUsage> kMovedCost{session("a", {{0, {1.5, 10}}}, QStringLiteral("new a")),
                                     session("b", {{1, {1.5, 10}}}, QStringLiteral("new b"))};
// The tokens of the first session change and no cost does, which the cache does not notice.
const QList<SessionUsage> kTokensChanged{session("a", {{0, {2.0, 99}}}, QStringLiteral("new a")),
                                         session("b", {{1, {1.0, 10}}}, QStringLiteral("new b"))};

// Works on its own copy and needs at least one session. The first session of kRenamed is today's,
// so shifting its end moves the newest end of the whole list.
QList<SessionUsage> withEnd(QList<SessionUsage> sessions, double shift)
{
    sessions[0].end = sessions[0].end + shift;
    return sessions;
}

class TopSessionsCacheTest : public ::testing::TestWithParam<CacheCase> {};

// The fingerprint covers the number of sessions, the number of additional ones, the newest end,
// the total cost and the day. A minute later on the same day is still a hit; a full day later is
// not, even with equal figures.
TEST_P(TopSessionsCacheTest, ReusesListsOnlyWhileTheFingerprintHolds)
{
    // A key for each case keeps an entry left by one row from answering the first call of another.
    const QString key = QStringLiteral("cache:") + GetParam().name;
    ASSERT_TRUE(Cards::topSessions(key, GetParam().before, {}, kNoon, utc()));
    const std::optional<WidgetTopSessions> second = Cards::topSessions(
        key, GetParam().after, GetParam().afterAdditional, kNoon + GetParam().laterBy, utc());
    ASSERT_TRUE(second);
    EXPECT_EQ(titles(second->all), GetParam().allTitles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TopSessionsCacheTest,
    ::testing::Values(
        CacheCase{"SameFiguresHit", kBefore, kRenamed, {}, 60.0, {"old a", "old b"}},
        CacheCase{"TokensAloneHit", kBefore, kTokensChanged, {}, 0.0, {"old a", "old b"}},
        CacheCase{"SameTotalCostHit", kBefore, kMovedCost, {}, 0.0, {"old a", "old b"}},
        CacheCase{"AdditionalCountChanges",
                  kBefore,
                  kRenamed,
                  {session("x", {{40, {0.5, 1}}}, QStringLiteral("new x"))},
                  0.0,
                  {"new a", "new b", "new x"}},
        CacheCase{"SessionAdded",
                  kBefore,
                  kRenamed +
                      QList<SessionUsage>{session("c", {{2, {0.1, 1}}}, QStringLiteral("new c"))},
                  {},
                  0.0,
                  {"new a", "new b", "new c"}},
        CacheCase{"NewestEndMoves", kBefore, withEnd(kRenamed, 60.0), {}, 0.0, {"new a", "new b"}},
        CacheCase{"TotalCostChanges", kBefore, kCostChanged, {}, 0.0, {"new a", "new b"}},
        CacheCase{"NextDay", kBefore, kRenamed, {}, kDay, {"new a", "new b"}}),
    companionTopCaseName<CacheCase>);

TEST(TopSessionsCacheTest, EmptyInputIsAbsentAndDropsTheEntry)
{
    const QString key = QStringLiteral("cache:empty");
    ASSERT_TRUE(Cards::topSessions(key, kBefore, {}, kNoon, utc()));
    // Empty input must also remove the entry. kRenamed has the same figures as kBefore, so a
    // surviving entry would answer the next call with the old titles.
    EXPECT_EQ(Cards::topSessions(key, {}, {}, kNoon, utc()), std::nullopt);
    const std::optional<WidgetTopSessions> again =
        Cards::topSessions(key, kRenamed, {}, kNoon, utc());
    ASSERT_TRUE(again);
    EXPECT_EQ(titles(again->all), (QList<QString>{"new a", "new b"}));
}

// Both inputs have equal figures, so the new titles under the second key show that the key itself
// separates the entries.
TEST(TopSessionsCacheTest, KeysDoNotShareEntries)
{
    ASSERT_TRUE(Cards::topSessions(QStringLiteral("cache:one"), kBefore, {}, kNoon, utc()));
    const std::optional<WidgetTopSessions> other =
        Cards::topSessions(QStringLiteral("cache:two"), kRenamed, {}, kNoon, utc());
    ASSERT_TRUE(other);
    EXPECT_EQ(titles(other->all), (QList<QString>{"new a", "new b"}));
}

} // namespace
} // namespace quillmere::widgets
