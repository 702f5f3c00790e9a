/*
 * Checks the usage record of a session and the lists made of such records. The first half covers
 * titles cleaned for display, days shared between copies, folding old days and merging two records
 * of one session. The second half covers the archive's JSON, ranking, joining archived with fresh
 * sessions, pruning and the median cost. Nearly all of it builds its input with one helper that
 * spreads a cost evenly over the given days, so expected sums can be worked out by hand.
 */
#include "insights/SessionUsage.h"

#include "insights/SessionUsageRanking.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace quillmere::insights {
namespace {

// Dates of today's magnitude, where seconds since 2001 convert back exactly.
constexpr double kBase = 1'772'496'000.0; // 2026-03-03T00:00:00Z
// The days are midnights two and six days apart from the first, as the days map is keyed by the
// instant a day starts.
const base::Instant kMarch3{kBase};
const base::Instant kMarch5{kBase + 2 * 86400.0};
const base::Instant kMarch9{kBase + 6 * 86400.0};

// A cost of 3.0 over three days gives each day 1.0 and ten input tokens under the one model "m".
// The start and end are the same whatever days are given, and with an empty list the loop never
// runs, so nothing is divided by zero.
SessionUsage session(const char* id, double cost,
                     std::initializer_list<base::Instant> days = {kMarch9})
{
    SessionUsage s;
    s.id = QString::fromUtf8(id);
    s.start = kMarch3;
    s.end = kMarch9 + 86400.0;
    for (const base::Instant day : days) {
        s.days[day].insert(QStringLiteral("m"),
                           {10, 0, 0, 0, cost / static_cast<double>(days.size()), 0});
    }
    return s;
}

struct TitleCase {
    const char* name;
    QString text;
    // No value means the text holds nothing fit for a title, which is not the same as an empty
    // title.
    std::optional<QString> expected;
};

// A title has at most 160 characters, counted as a reader sees them and not in code units: 160
// stay whole, while 161 become 159 and an ellipsis, again 160. An "e" with its combining marks
// counts as one, so "x" and 100 such characters, 501 code units in all, stay uncut. In "fix " with
// 5000 letters, the four characters before them leave room for 155.
const TitleCase kTitleCases[] = {
    {"WhiteSpaceOnly", QStringLiteral(" \n\t"), std::nullopt},
    {"Markup", QStringLiteral("  <command-name>"), std::nullopt},
    {"Caveat", QStringLiteral("Caveat: the messages"), std::nullopt},
    {"Instructions", QStringLiteral("# AGENTS.md instructions for x"), std::nullopt},
    {"ImageOnly", QStringLiteral("[Image #1]"), std::nullopt},
    {"ImageBetweenWords", QStringLiteral("look[Image #1]here"), QStringLiteral("look here")},
    {"Spaces", QStringLiteral("a\n\nb   c"), QStringLiteral("a b c")},
    {"Exactly160", QString(160, u'x'), QString(160, u'x')},
    {"Cut161", QString(161, u'x'), QString(159, u'x') + QChar(0x2026)},
    {"ControlCharacterKept", QStringLiteral("a\x01b"), QStringLiteral("a\x01b")},
    {"AccentedCut", QString(170, QChar(0xE9)), QString(159, QChar(0xE9)) + QChar(0x2026)},
    {"MarkAfterTheCut", QString(161, u'x') + QStringLiteral("\u0301"),
     QString(159, u'x') + QChar(0x2026)},
    // Long prompts: a title their start decides, and starts that decide nothing.
    {"LongPrompt", QStringLiteral("fix ") + QString(5000, u'x'),
     QStringLiteral("fix ") + QString(155, u'x') + QChar(0x2026)},
    {"LongMarkerAtTheStart",
     QStringLiteral("[Image ") + QString(3000, u'z') + QStringLiteral("] real title"),
     QStringLiteral("real title")},
    {"MarkerAcrossTheStart",
     QString(1020, u'a') + QStringLiteral(" [Image #1] ") + QString(2000, u'b'),
     QString(159, u'a') + QChar(0x2026)},
    {"LongSpaceRun", QStringLiteral("word") + QString(3000, u' ') + QStringLiteral("next"),
     QStringLiteral("word next")},
    {"LongCharacters", QStringLiteral("e\u0301\u0302\u0303\u0304\u0305\u0306").repeated(300),
     QStringLiteral("e\u0301\u0302\u0303\u0304\u0305\u0306").repeated(159) + QChar(0x2026)},
    {"ShortCharacters", QStringLiteral("e\u0301\u0302\u0303\u0304\u0305").repeated(300),
     QStringLiteral("e\u0301\u0302\u0303\u0304\u0305").repeated(159) + QChar(0x2026)},
    // The grapheme finder reads a start of the title's text, and a longer one when that start
    // ends within its characters.
    {"LongAccentedPrompt", QString(3000, QChar(0xE9)), QString(159, QChar(0xE9)) + QChar(0x2026)},
    {"CharactersAcrossTheFirstStart",
     QStringLiteral("x") + QStringLiteral("e\u0301\u0302").repeated(200),
     QStringLiteral("x") + QStringLiteral("e\u0301\u0302").repeated(158) + QChar(0x2026)},
    {"FewCharactersAcrossTheFirstStart",
     QStringLiteral("x") + QStringLiteral("e\u0301\u0302\u0303\u0304").repeated(100),
     QStringLiteral("x") + QStringLiteral("e\u0301\u0302\u0303\u0304").repeated(100)},
};

class CleanTitleTest : public ::quillmere::testing::TableTest<TitleCase> {};

TABLE_TEST_P(CleanTitleTest, CleansForDisplay)
{
    EXPECT_EQ(SessionUsage::cleanTitle(GetParam().text), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CleanTitleTest, kTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Copies share their days until one of them changes: whatever way a copy is changed, the days
// it was copied from stay as they were.
TEST(SessionDaysTest, ACopyChangedLeavesTheOneItWasCopiedFromAsItWas)
{
    const SessionDays original = session("a", 3.0, {kMarch3, kMarch5}).days;
    // Taken by value before any copy is changed, so a change that reaches the original's days
    // shows up as a difference.
    const SessionDays::Map before = original.map();
    const QString model = QStringLiteral("m");
    // Each entry must really alter the days, as the loop also checks that the copy differs. March
    // 9 is not in the original, so naming it adds a day; the other changes work on the two days
    // that are there.
    const std::vector<std::pair<const char*, std::function<void(SessionDays&)>>> changes = {
        {"a new day", [](SessionDays& days) { days[kMarch9]; }},
        {"a day's models", [&](SessionDays& days) { days[kMarch3][model].inputTokens = 99; }},
        {"through an iterator",
         [&](SessionDays& days) { days.begin()->second[model].outputTokens = 7; }},
        {"through a found day", [&](SessionDays& days) { days.find(kMarch5)->second.clear(); }},
        {"a day erased", [](SessionDays& days) { days.erase(kMarch3); }},
        {"days erased from one on",
         [](SessionDays& days) { days.erase(days.lower_bound(kMarch5), days.end()); }},
        {"a day put in", [](SessionDays& days) { days.try_emplace(kMarch9); }},
        {"cleared", [](SessionDays& days) { days.clear(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A new copy for every change, so that each starts from days still shared with the
        // original.
        SessionDays copy = original;
        EXPECT_EQ(copy, original);
        change(copy);
        // Without this, a change that did nothing would pass the checks on the original.
        EXPECT_NE(copy, original);
        EXPECT_EQ(original.map(), before);
        EXPECT_EQ(original.size(), 2u);
    }
}

TEST(SessionDaysTest, NoDaysAreNoDaysHoweverMade)
{
    SessionDays made;
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(made.begin(), made.end());
    EXPECT_EQ(made, SessionDays(SessionDays::Map()));
    // Adding a day and erasing it again must leave a value equal to one that never held a day.
    made[kMarch3];
    made.erase(kMarch3);
    EXPECT_EQ(made, SessionDays());
    // The const view picks the const find and end, which a plain call on this object would not.
    EXPECT_EQ(std::as_const(made).find(kMarch3), std::as_const(made).end());
}

TEST(SessionUsageTest, CollapsesOlderDaysIntoTheEarliest)
{
    const SessionUsage s = session("a", 3.0, {kMarch3, kMarch5, kMarch9});
    // March 3 and 5 lie before the given day and become one entry under March 3, with 10 + 10 = 20
    // input tokens. March 9 is the limit itself and stays as it was.
    const SessionUsage folded = s.collapsingDays(kMarch9);
    ASSERT_EQ(folded.days.size(), 2u);
    EXPECT_EQ(folded.days.at(kMarch3).value(QStringLiteral("m")).inputTokens, 20);
    EXPECT_EQ(folded.days.at(kMarch9), s.days.at(kMarch9));
    // A single older day has nothing to be joined with, so both days remain.
    EXPECT_EQ(session("b", 1.0, {kMarch3, kMarch9}).collapsingDays(kMarch9).days.size(), 2u);
}

TEST(SessionUsageTest, MergeFillsButNeverReplacesTitleAndSumsUsage)
{
    SessionUsage kept = session("a", 1.0);
    SessionUsage other = session("a", 2.0);
    other.title = QStringLiteral("t");
    other.device = QStringLiteral("d");
    kept.merge(other);
    EXPECT_EQ(kept.title, QStringLiteral("t"));
    // Unlike the title, the device is not filled in from the other record.
    EXPECT_FALSE(kept.device);
    EXPECT_DOUBLE_EQ(kept.totalCost(), 3.0);
    // The title is set by now, so this second merge adds usage but leaves "t" in place.
    other.title = QStringLiteral("u");
    kept.merge(other);
    EXPECT_EQ(kept.title, QStringLiteral("t"));
    const SessionUsage before = kept;
    // A record with another id is ignored altogether: neither its cost nor its days are added.
    kept.merge(session("b", 5.0));
    EXPECT_EQ(kept, before);
}

TEST(SessionUsageTest, ArchiveRoundTripsAndRefusesOtherShapes)
{
    SessionUsageRanking::ArchiveFile file;
    SessionUsage s = session("a", 1.5, {kMarch3, kMarch9});
    s.title = QStringLiteral("title");
    // A start with a fraction of a second, which has to come back exactly for the files to be
    // equal.
    s.start = base::Instant{kBase + 1234.5678};
    file.sessions = {s};
    EXPECT_EQ(SessionUsageRanking::ArchiveFile::decode(file.encode()), file);
    // The days list alternates a day's instant with its models. A lone instant has no models after
    // it, so the whole file is refused.
    EXPECT_FALSE(SessionUsageRanking::ArchiveFile::decode(
        R"({"schemaVersion":1,"sessions":[{"id":"a","start":0,"end":0,"days":[0]}]})"));
    // A null title reads as no title, and a model without a premium cost reads as 0.0, so neither
    // makes decoding fail.
    const auto noPremium = SessionUsageRanking::ArchiveFile::decode(
        R"({"schemaVersion":1,"sessions":[{"id":"a","title":null,"start":0,"end":0,"days":[0,{"m":{"inputTokens":1,"outputTokens":0,"cacheReadTokens":0,"cacheCreationTokens":0,"cost":1}}]}]})");
    ASSERT_TRUE(noPremium);
    EXPECT_FALSE(noPremium->sessions.first().title);
    EXPECT_EQ(
        noPremium->sessions.first().days.begin()->second.value(QStringLiteral("m")).premiumCost,
        0.0);
}

TEST(SessionUsageRankingTest, TopRanksByCostThenTokensThenId)
{
    SessionUsage richer = session("z", 1.0);
    // Ten input and five output tokens make 15 against 10, which puts "z" ahead of "a" and "b" at
    // the same cost, though its id comes last.
    richer.days[kMarch9][QStringLiteral("m")].outputTokens = 5;
    const QList<SessionUsage> ranked = SessionUsageRanking::top(
        {session("b", 1.0), session("a", 1.0), richer, session("c", 2.0)}, 10);
    QStringList ids;
    for (const SessionUsage& s : ranked) {
        ids.append(s.id);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("c"), QStringLiteral("z"), QStringLiteral("a"),
                                QStringLiteral("b")}));
    EXPECT_TRUE(SessionUsageRanking::top(ranked, 0).isEmpty());
    // With equal cost and tokens this is false, although top puts "a" ahead of "b": the order by
    // id is not part of ranksBefore.
    EXPECT_FALSE(SessionUsageRanking::ranksBefore(session("a", 1.0), session("b", 1.0)));
}

TEST(SessionUsageRankingTest, TopSinceKeepsArchivedOldDaysAndDropsStaleNewOnes)
{
    SessionUsage archived = session("a", 2.0, {kMarch3, kMarch9});
    SessionUsage fresh = session("a", 1.0, {kMarch5});
    fresh.title = QStringLiteral("new");
    // From March 5 on, the fresh record is the truth for the session: its March 5 comes in and the
    // archived March 9 goes, while March 3 is older than the limit and stays. A session with no
    // fresh record keeps even its March 9.
    const QList<SessionUsage> result =
        SessionUsageRanking::topSince({archived, session("untouched", 0.5)}, {fresh}, kMarch5, 100);
    ASSERT_EQ(result.size(), 2);
    // The merged session comes first, with 1.0 left from March 3 and 1.0 from March 5 against 0.5.
    const SessionUsage& merged = result.first();
    EXPECT_EQ(merged.title, QStringLiteral("new"));
    EXPECT_TRUE(merged.days.contains(kMarch3));
    EXPECT_TRUE(merged.days.contains(kMarch5));
    EXPECT_FALSE(merged.days.contains(kMarch9));
    EXPECT_EQ(result.last(), session("untouched", 0.5));
}

TEST(SessionUsageRankingTest, CombineKeepsTheLocalCopyOnATie)
{
    SessionUsage remote = session("a", 1.0);
    remote.device = QStringLiteral("laptop");
    // The copies differ only in the device, so a missing device shows that the second list's copy
    // won.
    const QList<SessionUsage> combined =
        SessionUsageRanking::combine({remote}, {session("a", 1.0)});
    ASSERT_EQ(combined.size(), 1);
    EXPECT_FALSE(combined.first().device);
}

TEST(SessionUsageRankingTest, PruneAndMedianUseTheirAgeLimits)
{
    const base::Instant now{kBase + 100 * 86400.0};
    SessionUsage edge = session("edge", 1.0);
    // Exactly 31 days of 86400 seconds before now, which is still kept; one second more is too
    // old.
    edge.end = now - 2'678'400.0;
    SessionUsage older = edge;
    older.id = QStringLiteral("older");
    older.end = edge.end - 1;
    EXPECT_EQ(SessionUsageRanking::pruneArchive({edge, older}, now).size(), 1);
    // All kept: the same list, shared.
    SessionUsage later = session("later", 2.0);
    later.end = now;
    const QList<SessionUsage> recent{edge, later};
    const QList<SessionUsage> pruned = SessionUsageRanking::pruneArchive(recent, now);
    EXPECT_EQ(pruned, recent);
    EXPECT_TRUE(pruned.isSharedWith(recent));

    QList<SessionUsage> sessions;
    for (const double cost : {1.0, 2.0, 3.0, 4.0, 0.04}) {
        SessionUsage s = session("s", cost);
        s.end = now;
        sessions.append(s);
    }
    // Five sessions, one of them at only 0.04, are not enough for a median.
    EXPECT_FALSE(SessionUsageRanking::medianSessionCost(sessions, now));
    sessions.append(sessions.first());
    // The appended session is a copy of the first, and changing its cost leaves the first at 1.0.
    // The middle of 1, 2, 3, 4 and 5 is 3.0; averaging the middle two of all six costs would give
    // 2.5.
    sessions.last().days[kMarch9][QStringLiteral("m")].cost = 5.0;
    EXPECT_EQ(SessionUsageRanking::medianSessionCost(sessions, now), 3.0);
}

} // namespace
} // namespace quillmere::insights
