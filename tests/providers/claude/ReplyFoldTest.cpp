/*
 * Checks how transcripts' replies are folded into usage per day and per session, and how day and
 * model usages are listed and digested. Each CachedFile holds the replies of one transcript, and a
 * vector of WindowFile puts them in order by pointer for foldReplies(). foldAppended() then
 * updates an earlier fold in place for one grown transcript, or returns false, after which the
 * fold has to be made again. The append tests take a new foldReplies() of the same window as the
 * expected answer, so both ways must agree on days and sessionDays.
 */
#include "providers/claude/ReplyFold.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {
namespace {

// Three consecutive days, a day being 86400 seconds. The first is also what the tests pass to
// foldReplies() as the start of the window.
const base::Instant kFoldDay1 = base::Instant::fromSecondsSince1970(86400);
const base::Instant kFoldDay2 = base::Instant::fromSecondsSince1970(2 * 86400);
const base::Instant kFoldDay3 = base::Instant::fromSecondsSince1970(3 * 86400);
const QString kFoldOpus = QStringLiteral("opus");
const QString kFoldHaiku = QStringLiteral("haiku");

// Sets the output count alone, so a sum of usages can be read as a single number in the
// expectations.
ClaudeTokenUsage foldTokens(qint64 output)
{
    ClaudeTokenUsage usage;
    usage.outputTokens = output;
    return usage;
}

// Equal key text gives an equal reply key in whichever transcript it stands, which is how the
// tests make copies of one reply. An empty model is allowed.
CountedReply foldReply(const char* key, base::Instant day, std::optional<QString> model,
                       qint64 output)
{
    return {CountedReply::keyOf(key, std::nullopt), day, std::move(model), foldTokens(output),
            std::nullopt};
}

// The entries of added go in one by one from the left, since the order of models within a day
// depends on which was met first.
struct DayModelAddCase {
    const char* name;
    std::vector<std::tuple<base::Instant, std::optional<QString>, qint64>> added;
    DayModelUsages expected;
};

class AddDayModelUsageTest : public ::testing::TestWithParam<DayModelAddCase> {};

TEST_P(AddDayModelUsageTest, KeepsDaysInOrderAndModelsInTheOrderMet)
{
    DayModelUsages days;
    for (const auto& [day, model, output] : GetParam().added) {
        addDayModelUsage(days, day, model, foldTokens(output));
    }
    EXPECT_EQ(days, GetParam().expected);
}

// Usage added without a model is expected under this name, as an entry of its own beside the named
// models.
const QString kFoldNone{kUnattributed};

// In AnEarlierDayGoesBefore the days arrive as 3, 1, 2, 1 with outputs 1, 2, 4, 8. Day 1 is placed
// before day 3, day 2 between them, and the last entry joins day 1, giving 2 + 8 = 10, then 4,
// then 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddDayModelUsageTest,
    ::testing::Values(
        DayModelAddCase{"OneEntrySums",
                        {{kFoldDay1, kFoldOpus, 1}, {kFoldDay1, kFoldOpus, 2}},
                        {{kFoldDay1, kFoldOpus, foldTokens(3)}}},
        DayModelAddCase{
            "ModelsKeepTheirFirstOrder",
            {{kFoldDay1, kFoldOpus, 1}, {kFoldDay1, kFoldHaiku, 2}, {kFoldDay1, kFoldOpus, 4}},
            {{kFoldDay1, kFoldOpus, foldTokens(5)}, {kFoldDay1, kFoldHaiku, foldTokens(2)}}},
        DayModelAddCase{"AnEarlierDayGoesBefore",
                        {{kFoldDay3, kFoldOpus, 1},
                         {kFoldDay1, kFoldOpus, 2},
                         {kFoldDay2, kFoldHaiku, 4},
                         {kFoldDay1, kFoldOpus, 8}},
                        {{kFoldDay1, kFoldOpus, foldTokens(10)},
                         {kFoldDay2, kFoldHaiku, foldTokens(4)},
                         {kFoldDay3, kFoldOpus, foldTokens(1)}}},
        DayModelAddCase{
            "AModelMetLateJoinsTheEndOfItsDay",
            {{kFoldDay1, kFoldOpus, 1}, {kFoldDay2, kFoldOpus, 2}, {kFoldDay1, std::nullopt, 4}},
            {{kFoldDay1, kFoldOpus, foldTokens(1)},
             {kFoldDay1, kFoldNone, foldTokens(4)},
             {kFoldDay2, kFoldOpus, foldTokens(2)}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A transcript's record is made again when its days differ in any field: each case changes one.
struct DigestCase {
    const char* name;
    // Edits the list in place. The cases pass lambdas without captures, which convert to this
    // plain pointer.
    void (*change)(DayModelUsages& days);
};

// Two entries with different days, models and usages, so that swapping them or dropping one gives
// a really different list. A new list is built on each call, which keeps one case's change away
// from the next.
DayModelUsages digestDays()
{
    ClaudeTokenUsage usage{1, 2, 3, 4, 5, 6, 0.5};
    return {{kFoldDay1, kFoldOpus, usage}, {kFoldDay2, kFoldHaiku, foldTokens(7)}};
}

class DayModelUsagesDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DayModelUsagesDigestTest, ChangesWithEveryField)
{
    DayModelUsages changed = digestDays();
    GetParam().change(changed);
    EXPECT_NE(digestOf(changed), digestOf(digestDays()));
}

// ModelLength appends a null character, which a digest that stopped reading at the terminator
// would miss. Model changes the case of one letter, and Order keeps the same entries but swaps
// them, so position counts as well as content.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayModelUsagesDigestTest,
    ::testing::Values(
        DigestCase{"Day", [](DayModelUsages& days) { days[0].day = kFoldDay3; }},
        DigestCase{"Model", [](DayModelUsages& days) { days[0].model = QStringLiteral("opuS"); }},
        DigestCase{"ModelLength", [](DayModelUsages& days) { days[0].model += u'\0'; }},
        DigestCase{"Input", [](DayModelUsages& days) { days[0].usage.inputTokens += 1; }},
        DigestCase{"Output", [](DayModelUsages& days) { days[0].usage.outputTokens += 1; }},
        DigestCase{"CacheCreation",
                   [](DayModelUsages& days) { days[0].usage.cacheCreationTokens += 1; }},
        DigestCase{"CacheRead", [](DayModelUsages& days) { days[0].usage.cacheReadTokens += 1; }},
        DigestCase{"FiveMinutes",
                   [](DayModelUsages& days) { days[0].usage.cacheCreation5mTokens += 1; }},
        DigestCase{"OneHour",
                   [](DayModelUsages& days) { days[0].usage.cacheCreation1hTokens += 1; }},
        DigestCase{"Premium", [](DayModelUsages& days) { days[0].usage.premiumCost = 0.25; }},
        DigestCase{"Order", [](DayModelUsages& days) { std::swap(days[0], days[1]); }},
        DigestCase{"EntryDropped", [](DayModelUsages& days) { days.pop_back(); }},
        DigestCase{"EntryAdded",
                   [](DayModelUsages& days) {
                       // The added entry has a default usage, so the digest must cover an entry's
                       // presence and not just the tokens in it.
                       days.push_back({kFoldDay3, kFoldOpus, {}});
                   }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DayModelUsagesDigestTest, IsTheSameForEqualDaysMadeApart)
{
    DayModelUsages made;
    // Day 2 is added before day 1, so the equality also relies on addDayModelUsage() sorting the
    // days. Joining the name from two pieces gives it storage of its own, so a digest of the
    // address instead of the characters would differ.
    addDayModelUsage(made, kFoldDay2, QStringLiteral("hai") + QStringLiteral("ku"), foldTokens(7));
    addDayModelUsage(made, kFoldDay1, QString(kFoldOpus), ClaudeTokenUsage{1, 2, 3, 4, 5, 6, 0.5});
    EXPECT_EQ(digestOf(made), digestOf(digestDays()));
    EXPECT_NE(digestOf(made), digestOf({}));
}

TEST(DayModelUsagesDigestTest, ReadsEveryEntryOfALongList)
{
    // Forty days of one model: more than a short list's room.
    DayModelUsages many;
    for (int day = 0; day < 40; ++day) {
        many.push_back(
            {base::Instant::fromSecondsSince1970(86400.0 * (day + 1)), kFoldOpus, foldTokens(day)});
    }
    DayModelUsages lastChanged = many;
    // The change is in the fortieth entry, the last one, so a digest that read just the front of
    // the list would not notice it.
    lastChanged.back().usage.outputTokens += 1;

    EXPECT_EQ(digestOf(DayModelUsages(many)), digestOf(many));
    EXPECT_NE(digestOf(lastChanged), digestOf(many));
}

TEST(ReplyFoldTest, CountsAReplyOnceOverallAndOncePerSession)
{
    CachedFile main;
    main.replies = {foldReply("a", kFoldDay1, kFoldOpus, 10),
                    foldReply("b", kFoldDay2, kFoldOpus, 5)};
    CachedFile agent; // the same session's sub-agent repeats "a" with a larger usage
    agent.replies = {foldReply("a", kFoldDay1, kFoldOpus, 12),
                     foldReply("c", kFoldDay2, kFoldHaiku, 1)};
    CachedFile other; // another session resumed with a copy of "b" on an earlier day
    other.replies = {foldReply("b", kFoldDay1, kFoldHaiku, 5)};
    // The window holds pointers to the entries, so they have to outlive the fold call. The flag
    // marks a sub-agent's transcript, which shares the session id of its main transcript.
    const std::vector<WindowFile> files{{{}, {QStringLiteral("s"), false}, &main},
                                        {{}, {QStringLiteral("s"), true}, &agent},
                                        {{}, {QStringLiteral("t"), false}, &other}};

    const ReplyFold fold = foldReplies(files, kFoldDay1);

    ASSERT_EQ(fold.days.size(), 2U);
    // Reply "a" counts with 12, the larger of 10 and 12, and "b" counts here with 5 because its
    // earliest copy lies on day 1. That leaves "c" alone on day 2.
    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 17); // a's largest and b's
    EXPECT_EQ(fold.days.at(kFoldDay1).tokensByModel.value(kFoldHaiku).outputTokens, 5);
    EXPECT_EQ(fold.days.at(kFoldDay2).tokens.outputTokens, 1);
    // There is one list per transcript, not per session. Within session s, "a" stands in the main
    // transcript's list with the sub-agent's larger 12 and is left out of the sub-agent's own.
    // Session t still counts its copy of "b", so the lists add up to 23 while the days add up to
    // 18.
    ASSERT_EQ(fold.sessionDays.size(), 3U);
    EXPECT_EQ(fold.sessionDays[0], (DayModelUsages{{kFoldDay1, kFoldOpus, foldTokens(12)},
                                                   {kFoldDay2, kFoldOpus, foldTokens(5)}}));
    EXPECT_EQ(fold.sessionDays[1], (DayModelUsages{{kFoldDay2, kFoldHaiku, foldTokens(1)}}));
    EXPECT_EQ(fold.sessionDays[2], (DayModelUsages{{kFoldDay1, kFoldHaiku, foldTokens(5)}}));
}

// The copies that count need not be the first met: here the day and model come from a later
// transcript's smaller copy, the usage from the first.
TEST(ReplyFoldTest, AnEarlierSmallerCopyGivesTheDayAndModelAndTheLargerOneTheUsage)
{
    CachedFile first;
    first.replies = {foldReply("a", kFoldDay2, kFoldOpus, 10),
                     foldReply("b", kFoldDay2, kFoldOpus, 1)};
    CachedFile later;
    later.replies = {foldReply("a", kFoldDay1, kFoldHaiku, 3)};
    const std::vector<WindowFile> files{{{}, {QStringLiteral("s"), false}, &first},
                                        {{}, {QStringLiteral("t"), false}, &later}};

    const ReplyFold fold = foldReplies(files, kFoldDay1);

    ASSERT_EQ(fold.days.size(), 2U);
    // Reply "a" has copies of 10 on day 2 under opus and 3 on day 1 under haiku. It counts once,
    // on day 1 under haiku, with the usage 10, and day 2 is left with "b" alone.
    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 10);
    EXPECT_EQ(fold.days.at(kFoldDay1).tokensByModel.value(kFoldHaiku).outputTokens, 10);
    EXPECT_EQ(fold.days.at(kFoldDay1).modelCounts.value(kFoldHaiku), 1);
    EXPECT_EQ(fold.days.at(kFoldDay2).tokens.outputTokens, 1);
    EXPECT_EQ(fold.days.at(kFoldDay2).modelCounts.value(kFoldOpus), 1);
}

TEST(ReplyFoldTest, ManyRepliesOfOneFileAreEachKeptOnce)
{
    std::vector<CountedReply> replies;
    for (int at = 0; at < 5000; ++at) { // the table grows several times
        // Replies 0 and 2500 share the key "0", and so on, so each key comes twice: first with an
        // output of 1, then with 2. The 2500 keys at 2 each give the 5000 expected below.
        const std::string key = std::to_string(at % 2500);
        replies.push_back({CountedReply::keyOf(key, std::nullopt), kFoldDay1, kFoldOpus,
                           foldTokens(at < 2500 ? 1 : 2), std::nullopt});
    }
    CachedFile entry;
    entry.replies = CountedReplies(replies);
    const std::vector<WindowFile> files{{{}, {QStringLiteral("s"), false}, &entry}};

    const ReplyFold fold = foldReplies(files, kFoldDay1);

    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 5000); // each key's larger copy
    EXPECT_EQ(fold.days.at(kFoldDay1).modelCounts.value(kFoldOpus), 2500);
}

// Appends to the first of three transcripts (sessions s, s's sub-agent, t) folded into the fold
// of the transcripts before: when foldAppended() takes one, the fold must equal a fold made
// from nothing; the others it leaves to a new fold.
struct FoldAppendCase {
    const char* name;
    std::vector<CountedReply> appended; // after the transcript's replies
    std::optional<qint64> grownFirst;   // a larger usage for its first reply
    // The value foldAppended() must return. When it is false the fold is not compared, because the
    // caller is then to make a new one.
    bool foldsAlone;
};

// A usage with a premium cost besides its tokens. The case that appends one expects foldAppended()
// to decline it, although the same reply without a premium folds in alone.
ClaudeTokenUsage premiumTokens(qint64 output)
{
    ClaudeTokenUsage usage = foldTokens(output);
    usage.premiumCost = 0.25;
    return usage;
}

// The cases start from "a" with 10 in the first transcript and 12 in the sub-agent's, "b" with 5,
// "e" with 6 and "c" with 1. Growing "a" to 20 makes the first transcript's copy the largest,
// while a copy of "c" with 0 leaves the overall usage at 1 but is new to session s. The declined
// cases move a reply that is already counted to another day or model, or bring a premium.
const FoldAppendCase kFoldAppendCases[] = {
    {"ANewReply", {foldReply("d", kFoldDay2, kFoldOpus, 3)}, std::nullopt, true},
    {"ALargerCopyOfAnotherTranscriptsReply",
     {foldReply("c", kFoldDay2, kFoldHaiku, 4)},
     std::nullopt,
     true},
    {"ASmallerCopyOfAnotherTranscriptsReply",
     {foldReply("c", kFoldDay2, kFoldHaiku, 0)},
     std::nullopt,
     true},
    {"ACopyOfASubAgentsReply", {foldReply("e", kFoldDay3, kFoldOpus, 8)}, std::nullopt, true},
    {"AStreamedCopyGrowsItsOwnReply", {}, 20, true},
    {"ACopyBeforeTheWindow", {foldReply("c", base::Instant(), kFoldHaiku, 9)}, std::nullopt, true},
    {"AnEarlierCopyMovesTheDay", {foldReply("c", kFoldDay1, kFoldHaiku, 1)}, std::nullopt, false},
    {"ACopyUnderAnotherModelInAnEarlierTranscript", // its model comes first now
     {foldReply("c", kFoldDay2, kFoldOpus, 1)},
     std::nullopt,
     false},
    {"ANewReplyWithAPremium",
     {{CountedReply::keyOf("p", std::nullopt), kFoldDay2, kFoldOpus, premiumTokens(2),
       std::nullopt}},
     std::nullopt,
     false},
};

class FoldAppendTest : public ::quillmere::testing::TableTest<FoldAppendCase> {};

TABLE_TEST_P(FoldAppendTest, GivesTheFoldOfTheWholeWindow)
{
    CachedFile first;
    first.replies = {foldReply("a", kFoldDay1, kFoldOpus, 10),
                     foldReply("b", kFoldDay2, kFoldOpus, 5)};
    // Day totals kept beside the replies. The grown entry below is copied from this one and has
    // them too, so an append that added them a second time would part from the whole fold.
    first.days.toChange()[kFoldDay2].tokensByModel[kFoldOpus] = foldTokens(2);
    CachedFile agent;
    agent.replies = {foldReply("a", kFoldDay1, kFoldOpus, 12),
                     foldReply("e", kFoldDay3, kFoldOpus, 6)};
    CachedFile other;
    other.replies = {foldReply("c", kFoldDay2, kFoldHaiku, 1)};
    // Only the first entry varies between windows. Paths, sessions and order stay the same, as
    // foldAppended() needs a window of the same transcripts as the one folded before.
    const auto windowOf = [&](const CachedFile* head) {
        return std::vector<WindowFile>{
            {{QStringLiteral("/p/s.jsonl"), {}, {}}, {QStringLiteral("s"), false}, head},
            {{QStringLiteral("/p/s/subagents/x.jsonl"), {}, {}},
             {QStringLiteral("s"), true},
             &agent},
            {{QStringLiteral("/p/t.jsonl"), {}, {}}, {QStringLiteral("t"), false}, &other}};
    };
    ReplyFold fold = foldReplies(windowOf(&first), kFoldDay1);

    std::vector<CountedReply> replies(first.replies.begin(), first.replies.end());
    replies.insert(replies.end(), GetParam().appended.begin(), GetParam().appended.end());
    if (GetParam().grownFirst) {
        // Here the reply grows where it stands, and the number of replies stays the same. An
        // append therefore can't be recognised by the tail of the list alone.
        replies.front().usage = foldTokens(*GetParam().grownFirst);
    }
    CachedFile grown = first;
    grown.replies = CountedReplies(replies);
    const std::vector<WindowFile> window = windowOf(&grown);
    // The window already holds the grown entry. The last argument gives its position there and the
    // entry as it was when the fold was made, so the old entry must still be alive and unchanged.
    ASSERT_EQ(foldAppended(fold, window, {0, &first}), GetParam().foldsAlone);
    if (GetParam().foldsAlone) {
        const ReplyFold whole = foldReplies(window, kFoldDay1);
        EXPECT_EQ(fold.days, whole.days);
        EXPECT_EQ(fold.sessionDays, whole.sessionDays);
    }
}

INSTANTIATE_TABLE(Cases, FoldAppendTest, kFoldAppendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Appends of thousands of replies grow the fold's table past the room it kept after the fold,
// and the appended transcript's new replies then follow those of a later transcript.
TEST(ReplyFoldTest, ManyAppendedRepliesFoldAsTheWholeWindowDoes)
{
    // The prefix keeps three families of keys apart: "f" for the first transcript, "o" for the
    // other and "n" for those appended later. Day and model are the same throughout, so no copy
    // can move a reply.
    const auto reply = [](char prefix, int number, qint64 output) {
        std::string key(1, prefix);
        key += std::to_string(number);
        return CountedReply{CountedReply::keyOf(key, std::nullopt), kFoldDay1, kFoldOpus,
                            foldTokens(output), std::nullopt};
    };
    std::vector<CountedReply> firstReplies;
    std::vector<CountedReply> otherReplies;
    for (int at = 0; at < 100; ++at) {
        firstReplies.push_back(reply('f', at, 1));
        otherReplies.push_back(reply('o', at, 1));
    }
    CachedFile first;
    first.replies = CountedReplies(firstReplies);
    CachedFile other;
    other.replies = CountedReplies(otherReplies);
    const auto windowOf = [](const CachedFile* head, const CachedFile* tail) {
        return std::vector<WindowFile>{
            {{QStringLiteral("/p/s.jsonl"), {}, {}}, {QStringLiteral("s"), false}, head},
            {{QStringLiteral("/p/t.jsonl"), {}, {}}, {QStringLiteral("t"), false}, tail}};
    };
    ReplyFold fold = foldReplies(windowOf(&first, &other), kFoldDay1);

    std::vector<CountedReply> grownReplies = firstReplies;
    for (int at = 0; at < 3000; ++at) {
        grownReplies.push_back(reply('n', at, 2));
    }
    for (int at = 0; at < 100; at += 2) { // larger copies of the other transcript's replies
        grownReplies.push_back(reply('o', at, 5));
    }
    CachedFile grown;
    grown.replies = CountedReplies(grownReplies);
    ASSERT_TRUE(foldAppended(fold, windowOf(&grown, &other), {0, &first}));
    const ReplyFold whole = foldReplies(windowOf(&grown, &other), kFoldDay1);
    EXPECT_EQ(fold.days, whole.days);
    EXPECT_EQ(fold.sessionDays, whole.sessionDays);
    // The terms are the 100 "f" replies at 1, the 50 odd "o" replies still at 1, the 50 even ones
    // raised to 5, and the 3000 new ones at 2, together 6400. The copies raise usage but not the
    // count, which is 100 + 100 + 3000.
    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 100 + 50 + 50 * 5 + 3000 * 2);
    EXPECT_EQ(fold.days.at(kFoldDay1).modelCounts.value(kFoldOpus), 3200);

    // The other transcript goes on with larger copies of the replies appended before.
    std::vector<CountedReply> copiedReplies = otherReplies;
    // Every third "n" key gets a copy of 4 where 2 was counted, so 1000 replies gain 2 each and
    // the total goes from 6400 to 8400.
    for (int at = 0; at < 3000; at += 3) {
        copiedReplies.push_back(reply('n', at, 4));
    }
    CachedFile copied;
    copied.replies = CountedReplies(copiedReplies);
    // This goes on from the fold that the first append updated, not from a new one, so whatever
    // foldAppended() keeps for later appends is tested too. The position is now 1, with the other
    // transcript's earlier entry.
    ASSERT_TRUE(foldAppended(fold, windowOf(&grown, &copied), {1, &other}));
    const ReplyFold wholeAgain = foldReplies(windowOf(&grown, &copied), kFoldDay1);
    EXPECT_EQ(fold.days, wholeAgain.days);
    EXPECT_EQ(fold.sessionDays, wholeAgain.sessionDays);
    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 100 + 50 + 50 * 5 + 3000 * 2 + 1000 * 2);
}

// Many appends, each to one of four transcripts of three sessions: new replies, copies of the
// other transcripts' replies, larger and smaller, and a transcript's own replies grown. Each
// key keeps one day and model, so nearly every append folds in alone, and then its fold must
// equal the fold of the whole window.
TEST(ReplyFoldTest, AppendsOneAfterAnotherFoldAsTheWholeWindowDoes)
{
    // The seed is fixed and mt19937 has a defined sequence. Taking a remainder, rather than a
    // library distribution whose results may vary, lets a failing append be reproduced on another
    // platform.
    std::mt19937 random(7);
    const auto pick = [&random](int below) {
        return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    // Day and model follow from the key, so copies in different transcripts agree on both. Key 4
    // gives day 2, as 4 % 3 is 1, and opus, as it is even.
    const auto reply = [](int key, qint64 output) {
        const std::string name = std::to_string(key);
        return CountedReply{CountedReply::keyOf(name, std::nullopt),
                            key % 3 == 0   ? kFoldDay1
                            : key % 3 == 1 ? kFoldDay2
                                           : kFoldDay3,
                            key % 2 == 0 ? kFoldOpus : kFoldHaiku, foldTokens(output),
                            std::nullopt};
    };
    std::vector<std::vector<CountedReply>> lists(4);
    std::vector<std::vector<int>> keys(4);
    int nextKey = 0;
    // Each round does one of three things: copies a reply of another transcript, grows this
    // transcript's last reply, or adds a reply with a new key. The count is of rounds, so fewer
    // replies than that may be added.
    const auto appendTo = [&](std::size_t file, int count) {
        for (int added = 0; added < count; ++added) {
            const std::size_t other = static_cast<std::size_t>(pick(4));
            if (other != file && !keys[other].empty() && pick(3) == 0) {
                const int key =
                    keys[other]
                        [static_cast<std::size_t>(pick(static_cast<int>(keys[other].size())))];
                // A key this transcript already has is passed over, and the round then adds
                // nothing. Each list thus holds a key at most once.
                if (std::find(keys[file].begin(), keys[file].end(), key) == keys[file].end()) {
                    lists[file].push_back(reply(key, 1 + pick(20)));
                    keys[file].push_back(key);
                }
            } else if (!lists[file].empty() && pick(6) == 0) {
                lists[file].back().usage.outputTokens += 1 + pick(5);
            } else {
                lists[file].push_back(reply(nextKey, 1 + pick(20)));
                // The counter is shared by all four transcripts, so a new key is new to the whole
                // window. The keys list is kept in step with the replies list, and the copying
                // branch picks from it.
                keys[file].push_back(nextKey++);
            }
        }
    };
    for (std::size_t file = 0; file < 4; ++file) {
        appendTo(file, 50);
    }
    // Sized once and not resized after, so the pointers that windowOf() hands out stay valid while
    // the entries are assigned new replies.
    std::vector<CachedFile> entries(4);
    const auto windowOf = [&entries] {
        return std::vector<WindowFile>{
            {{QStringLiteral("/p/s.jsonl"), {}, {}}, {QStringLiteral("s"), false}, &entries[0]},
            {{QStringLiteral("/p/s/subagents/x.jsonl"), {}, {}},
             {QStringLiteral("s"), true},
             &entries[1]},
            {{QStringLiteral("/p/t.jsonl"), {}, {}}, {QStringLiteral("t"), false}, &entries[2]},
            {{QStringLiteral("/p/u.jsonl"), {}, {}}, {QStringLiteral("u"), false}, &entries[3]}};
    };
    for (std::size_t file = 0; file < 4; ++file) {
        entries[file].replies = CountedReplies(lists[file]);
    }
    ReplyFold fold = foldReplies(windowOf(), kFoldDay1);
    int alone = 0;
    for (int append = 0; append < 300; ++append) {
        const auto file = static_cast<std::size_t>(pick(4));
        // Appends 0, 50, 100 and so on run up to 400 rounds and the rest up to 4, which mixes
        // jumps in size with the small steps of a growing transcript.
        appendTo(file, 1 + pick(append % 50 == 0 ? 400 : 4));
        // The copy must be taken before the next line replaces the replies, because foldAppended()
        // compares the entry as last folded with the one in the window.
        const CachedFile before = entries[file];
        entries[file].replies = CountedReplies(lists[file]);
        const std::vector<WindowFile> window = windowOf();
        if (!foldAppended(fold, window, {file, &before})) {
            // After a refusal the fold is replaced as a whole, so the next append starts from a
            // fold that matches the entries again.
            fold = foldReplies(window, kFoldDay1);
            continue;
        }
        ++alone;
        const ReplyFold whole = foldReplies(window, kFoldDay1);
        // Stops at the first append that differs, since later folds build on this one and would
        // differ as well.
        ASSERT_EQ(fold.days, whole.days) << "append " << append;
        ASSERT_EQ(fold.sessionDays, whole.sessionDays) << "append " << append;
    }
    // Without this bound the test would also pass if foldAppended() declined every append and
    // nothing were compared.
    EXPECT_GT(alone, 250);
}

// An entry that lost a reply, or a list of other transcripts, is never folded into alone.
TEST(ReplyFoldTest, AShrunkEntryOrAnotherListIsFoldedAgain)
{
    CachedFile entry;
    entry.replies = {foldReply("a", kFoldDay1, kFoldOpus, 10),
                     foldReply("b", kFoldDay2, kFoldOpus, 5)};
    const std::vector<WindowFile> files{
        {{QStringLiteral("/p/s.jsonl"), {}, {}}, {QStringLiteral("s"), false}, &entry}};
    ReplyFold fold = foldReplies(files, kFoldDay1);

    CachedFile shrunk;
    // Reply "a" is gone from the entry, but the fold still includes its 10. Folding in what was
    // added can't take that out.
    shrunk.replies = {foldReply("b", kFoldDay2, kFoldOpus, 5)};
    const std::vector<WindowFile> shrunkFiles{
        {{QStringLiteral("/p/s.jsonl"), {}, {}}, {QStringLiteral("s"), false}, &shrunk}};
    EXPECT_FALSE(foldAppended(fold, shrunkFiles, {0, &entry}));

    // Made again after the refusal, so the second check starts from a fold of the original window.
    fold = foldReplies(files, kFoldDay1);
    // The entry is the very same one and has lost nothing. The path and session alone differ, and
    // that must be enough for a refusal.
    const std::vector<WindowFile> renamed{
        {{QStringLiteral("/p/u.jsonl"), {}, {}}, {QStringLiteral("u"), false}, &entry}};
    EXPECT_FALSE(foldAppended(fold, renamed, {0, &entry}));
}

} // namespace
} // namespace quillmere::providers::claude
