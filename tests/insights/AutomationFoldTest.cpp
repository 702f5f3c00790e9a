/*
 * Checks how a fold turns the prompt groups of transcripts into daily human and automated costs,
 * session counts and templates. A key counts as automated in a headless session, when its prompts
 * repeat at least an hour apart across the list, or when it was handed on no later than its first
 * prompt; a sub-agent's cost follows the split of its session. Other tests keep a fold and work
 * one transcript's change into it, which must equal a whole fold or be declined. The rest pin the
 * order of addition, packed groups, and labels read from a separate source.
 */
#include "base/Calendar.h"
#include "insights/ClaudeAutomation.h"
#include "insights/ClaudeAutomationKept.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// Days are UTC day starts; the window starts on day 10.
constexpr double kFoldDay = 86400.0;
const base::Instant kSince{10 * kFoldDay};
const base::Instant kDay10{10 * kFoldDay};
const base::Instant kDay11{11 * kFoldDay};
const base::Instant kDay9{9 * kFoldDay};

base::Instant at(double seconds)
{
    // Offsets may be negative or run past the day: at(-10) is ten seconds before day 10, and
    // at(kFoldDay + 60) is a minute into day 11.
    return base::Instant{kDay10.secondsSince1970 + seconds};
}

// Leaving out first and last makes an undated group, which is not the same as one at offset 0. The
// group's runs stay unset, so tests that look at runs fill them in afterwards.
PromptGroup foldGroup(qint64 count, std::optional<double> first, std::optional<double> last,
                      GroupCosts cost = {}, std::optional<QString> label = std::nullopt)
{
    PromptGroup group;
    group.count = count;
    if (first) {
        group.first = at(*first);
    }
    if (last) {
        group.last = at(*last);
    }
    group.cost = std::move(cost);
    if (label) {
        group.label = label->toUtf8();
    }
    return group;
}

FileInput mainFile(const QString& session, PromptGroups groups,
                   std::optional<QString> starter = std::nullopt,
                   std::optional<base::Instant> firstActivity = std::nullopt)
{
    FileInput input;
    input.sessionID = session;
    input.origins.groups = std::move(groups);
    // No starter stays no starter. An empty string is different: it is a starter without a key,
    // and the headless test below expects it to count as a session.
    input.origins.starter = std::optional<TemplateKey>(std::move(starter));
    input.firstActivity = firstActivity;
    return input;
}

FoldResult runFold(const QList<FileInput>& inputs)
{
    return fold(inputs, kSince, base::Calendar::utc());
}

const QString kKey = QStringLiteral("aaaaaaaaaaaaaaaa");
const QString kOther = QStringLiteral("bbbbbbbbbbbbbbbb");

TEST(AutomationFoldTest, NothingInNothingOut)
{
    const FoldResult result = runFold({});
    EXPECT_TRUE(result.days.empty());
    EXPECT_TRUE(result.templates.isEmpty());
}

struct RepeatCase {
    const char* name;
    qint64 count;
    double span;
    bool automated;
};

// Both conditions have to hold: two prompts 3600 seconds apart are a repeat, 3599 seconds are not,
// and one prompt is not, however long its group spans.
const RepeatCase kRepeatCases[] = {
    {"AnHourApart", 2, 3600, true},
    {"ASecondShort", 2, 3599, false},
    {"OnceIsNeverRepeated", 1, 7200, false},
};

class AutomationFoldRepeatTest : public ::quillmere::testing::TableTest<RepeatCase> {};

TABLE_TEST_P(AutomationFoldRepeatTest, RepeatedTemplatesAreAutomated)
{
    const RepeatCase& c = GetParam();
    // The starter and the first activity make this transcript a session too, so its cost and its
    // session count must land on the same side.
    const FoldResult result = runFold({mainFile(
        QStringLiteral("s"), {{kKey, foldGroup(c.count, 0, c.span, {{kDay10, 2.0}}, "Deploy")}},
        kKey, at(0))});
    const Day& day = result.days.at(kDay10);
    EXPECT_EQ(day.automatedCost, c.automated ? 2.0 : 0.0);
    EXPECT_EQ(day.humanCost, c.automated ? 0.0 : 2.0);
    EXPECT_EQ(day.automatedSessions, c.automated ? 1 : 0);
    EXPECT_EQ(day.humanSessions, c.automated ? 0 : 1);
    EXPECT_EQ(result.templates.contains(kKey), c.automated);
    if (c.automated) {
        EXPECT_EQ(result.templates.value(kKey).label, QStringLiteral("Deploy"));
    }
}

INSTANTIATE_TABLE(Cases, AutomationFoldRepeatTest, kRepeatCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutomationFoldTest, RepeatsCountAcrossTranscripts)
{
    // Neither group repeats by itself. Joined by key they are two prompts from 0 to 3600, so both
    // costs, 1 and 3, become automated.
    const FoldResult result = runFold(
        {mainFile(QStringLiteral("a"), {{kKey, foldGroup(1, 0, 0, {{kDay10, 1.0}})}}),
         mainFile(QStringLiteral("b"), {{kKey, foldGroup(1, 3600, 3600, {{kDay10, 3.0}})}})});
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 4.0);
    EXPECT_EQ(result.templates.value(kKey).cost.at(kDay10), 4.0);
}

TEST(AutomationFoldTest, ARepeatAmongThousandsOfSingleKeysIsFound)
{
    PromptGroups many;
    // These keys span two hours but hold one prompt each, and as padded numbers they are all
    // different, so none repeats. Inside the loop the counter hides the helper at().
    for (int at = 0; at < 3000; ++at) {
        many.insert(QString::number(at).rightJustified(16, u'0'), foldGroup(1, 0, 7200));
    }
    many.insert(kKey, foldGroup(1, 0, 0, {{kDay10, 1.0}}));
    const FoldResult result =
        runFold({mainFile(QStringLiteral("a"), many),
                 mainFile(QStringLiteral("b"), {{kKey, foldGroup(1, 3600, 3600)}})});
    // The second transcript's group has no cost, yet its prompt an hour later is what makes the
    // first one's cost automated.
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 1.0);
    EXPECT_EQ(result.templates.keys(), QList<QString>{kKey});
}

struct DelegationCase {
    const char* name;
    double sentAt;
    bool delegated;
};

const DelegationCase kDelegationCases[] = {
    {"SentAtTheFirstPrompt", 36000, true},
    {"SentAfterTheFirstPrompt", 36060, false},
};

class AutomationFoldDelegationTest : public ::quillmere::testing::TableTest<DelegationCase> {};

TABLE_TEST_P(AutomationFoldDelegationTest, HandedOnPromptsAreAutomated)
{
    const DelegationCase& c = GetParam();
    FileInput sender = mainFile(QStringLiteral("sender"), {});
    // A single prompt cannot repeat, so being handed on is the one way left for it to be automated
    // here. Sent at 36000 and first prompted at 36000 counts, as equal times are included; sent a
    // minute later does not.
    sender.origins.sent = QHash<TemplateKey, base::Instant>{{kKey, at(c.sentAt)}};
    const FoldResult result = runFold(
        {sender, mainFile(QStringLiteral("receiver"),
                          {{kKey, foldGroup(1, 36000, 36000, {{kDay10, 5.0}})}}, kKey, at(36000))});
    EXPECT_EQ(result.days.at(kDay10).automatedCost, c.delegated ? 5.0 : 0.0);
    EXPECT_EQ(result.days.at(kDay10).automatedSessions, c.delegated ? 1 : 0);
    const PromptGroup group = foldGroup(1, 36000, 36000);
    // isDelegated() has to give the same answer by itself, from the key's group and the sent
    // times.
    EXPECT_EQ(isDelegated(kKey, &group, {{kKey, at(c.sentAt)}}), c.delegated);
}

INSTANTIATE_TABLE(Cases, AutomationFoldDelegationTest, kDelegationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutomationFoldTest, EmptyKeyIsNeverDelegated)
{
    // Sent ten seconds before the first prompt, the times would qualify. The empty key, the absent
    // group and the empty map each prevent it on their own.
    const PromptGroup group = foldGroup(1, 0, 0);
    EXPECT_FALSE(isDelegated(QString(), &group, {{QString(), at(-10)}}));
    EXPECT_FALSE(isDelegated(kKey, nullptr, {{kKey, at(-10)}}));
    EXPECT_FALSE(isDelegated(kKey, &group, {}));
}

TEST(AutomationFoldTest, HeadlessRunsAreAutomatedAndTheirKeylessPromptsShareOneTemplate)
{
    // Neither key repeats and nothing was handed on, so the headless flag alone makes both costs
    // automated, 1.5 + 2.5.
    FileInput input =
        mainFile(QStringLiteral("h"),
                 {{QString(), foldGroup(1, 0, 0, {{kDay10, 1.5}}, "Run the nightly job")},
                  {kKey, foldGroup(1, 0, 0, {{kDay10, 2.5}}, "Fix the tests")}},
                 QString(), at(0));
    input.origins.headless = true;
    const FoldResult result = runFold({input});
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 4.0);
    EXPECT_EQ(result.days.at(kDay10).humanCost, 0.0);
    EXPECT_EQ(result.days.at(kDay10).automatedSessions, 1);
    // The keyless prompt's own text does not become the label, because this template is shared by
    // keyless headless prompts. The keyed prompt keeps its own template and text.
    EXPECT_EQ(result.templates.value(kHeadlessTemplate).label,
              QStringLiteral("Headless runs (claude -p)"));
    EXPECT_EQ(result.templates.value(kHeadlessTemplate).cost.at(kDay10), 1.5);
    EXPECT_EQ(result.templates.value(kKey).label, QStringLiteral("Fix the tests"));
}

TEST(AutomationFoldTest, KeylessPromptsOfATypedSessionAreTheUsersOwn)
{
    // Five prompts over 25 hours would be a repeat if they had a key. Without one they stay human
    // and get no template.
    const FoldResult result = runFold(
        {mainFile(QStringLiteral("s"), {{QString(), foldGroup(5, 0, 90000, {{kDay10, 1.0}})}})});
    EXPECT_EQ(result.days.at(kDay10).humanCost, 1.0);
    EXPECT_TRUE(result.templates.isEmpty());
}

TEST(AutomationFoldTest, SessionsNeedAStarterAndAFirstActivityInsideTheWindow)
{
    // The four transcripts share one key but also one instant, so its prompts have no span between
    // them and it stays human.
    const PromptGroups groups{{kOther, foldGroup(1, 0, 0, {{kDay10, 1.0}})}};
    const FoldResult result = runFold({mainFile(QStringLiteral("a"), groups),
                                       mainFile(QStringLiteral("b"), groups, kOther),
                                       mainFile(QStringLiteral("c"), groups, std::nullopt, at(0)),
                                       mainFile(QStringLiteral("d"), groups, kOther, kDay9)});
    // Each transcript's cost counts, 4 times 1.0, but none is a session: a lacks both parts, b the
    // first activity, c the starter, and d began on day 9.
    EXPECT_EQ(result.days.at(kDay10).humanCost, 4.0);
    EXPECT_EQ(result.days.at(kDay10).humanSessions, 0);
    EXPECT_EQ(result.days.count(kDay9), 0u);
}

TEST(AutomationFoldTest, CostsBeforeTheWindowOrNotAboveZeroCountForNothing)
{
    // Count and span make this key repeated, so it is the costs themselves that are refused: one
    // lies before the window, and the others are negative, not a number and infinite.
    PromptGroup group =
        foldGroup(2, 0, 7200,
                  {{kDay9, 4.0},
                   {kDay10, -1.0},
                   {kDay11, std::nan("")},
                   {base::Instant{12 * kFoldDay}, std::numeric_limits<double>::infinity()}},
                  "Deploy");
    group.runs = GroupCounts{{kDay9, 3}, {kDay10, 2}};
    const FoldResult result = runFold({mainFile(QStringLiteral("s"), {{kKey, group}})});
    // A day appears when a cost counts towards it, so not even a day 10 full of zeros is left
    // here.
    EXPECT_TRUE(result.days.empty());
    // Runs inside the window alone do not keep the template.
    EXPECT_TRUE(result.templates.isEmpty());
}

TEST(AutomationFoldTest, RunsBeforeTheWindowAreNotAddedAndHugeCountsSaturate)
{
    // Adding two such counts as qint64 would overflow, which is undefined in C++, so the fold has
    // to stop at the maximum. The same holds for the runs of day 10, where 5 more come on top of
    // the maximum.
    PromptGroup group =
        foldGroup(std::numeric_limits<qint64>::max(), 0, 7200, {{kDay10, 1.0}}, "Deploy");
    group.runs = GroupCounts{{kDay9, 3}, {kDay10, std::numeric_limits<qint64>::max()}};
    // The copy keeps the cost and label, so the costs add up to 2.0, and just its runs are
    // replaced. The negative count on day 11 must not leave an entry.
    PromptGroup again = group;
    again.runs = GroupCounts{{kDay10, 5}, {kDay11, -4}};
    const FoldResult result = runFold({mainFile(QStringLiteral("a"), {{kKey, group}}),
                                       mainFile(QStringLiteral("b"), {{kKey, again}})});
    const Template& deploy = result.templates.value(kKey);
    EXPECT_EQ(deploy.runs.find(kDay9), deploy.runs.end());
    EXPECT_EQ(deploy.runs.at(kDay10), std::numeric_limits<qint64>::max());
    EXPECT_EQ(deploy.runs.find(kDay11), deploy.runs.end());
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 2.0);
}

FileInput subagent(const QString& session, PromptGroups groups)
{
    // The session ID has to be that of a main transcript for the fold to find the cost it splits
    // by.
    FileInput input = mainFile(session, std::move(groups));
    input.isSubagent = true;
    return input;
}

TEST(AutomationFoldTest, SubagentCostSplitsAsItsSessionsCostDid)
{
    // The session cost 10 on day 10, 4 of it under the repeated template k.
    const FoldResult result = runFold(
        {mainFile(QStringLiteral("s"), {{kKey, foldGroup(2, 0, 3600, {{kDay10, 4.0}}, "Deploy")},
                                        {kOther, foldGroup(1, 0, 0, {{kDay10, 6.0}})}}),
         subagent(QStringLiteral("s"), {{QString(), foldGroup(0, {}, {}, {{kDay10, 5.0}})}})});
    // The sub-agent's 5 is split 4 to 6 into 2 automated and 3 human, on top of the session's own
    // 4 and 6. The automated share is charged to k's template as well, 4 + 2. The looser
    // comparison allows for rounding in the shares.
    const Day& day = result.days.at(kDay10);
    EXPECT_DOUBLE_EQ(day.automatedCost, 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(day.humanCost, 6.0 + 3.0);
    EXPECT_DOUBLE_EQ(result.templates.value(kKey).cost.at(kDay10), 6.0);
}

TEST(AutomationFoldTest, SubagentOfAHumanSessionIsHuman)
{
    // Two prompts over two hours would make the sub-agent's own group a repeat, but its session's
    // day is wholly human, so the 5 joins the 6.
    const FoldResult result =
        runFold({mainFile(QStringLiteral("s"), {{kOther, foldGroup(1, 0, 0, {{kDay10, 6.0}})}}),
                 subagent(QStringLiteral("s"), {{kKey, foldGroup(2, 0, 7200, {{kDay10, 5.0}})}})});
    EXPECT_EQ(result.days.at(kDay10).humanCost, 11.0);
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 0.0);
}

TEST(AutomationFoldTest, SubagentWithoutItsSessionsCostIsJudgedByItsOwnGroup)
{
    // The split is made day by day. This session has cost on day 11 alone, so day 10 offers
    // nothing to split by and the sub-agent's own headless flag decides.
    FileInput own =
        subagent(QStringLiteral("gone"), {{QString(), foldGroup(1, 0, 0, {{kDay10, 5.0}})}});
    own.origins.headless = true;
    const FoldResult result = runFold(
        {mainFile(QStringLiteral("gone"), {{kOther, foldGroup(1, 0, 0, {{kDay11, 1.0}})}}), own});
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 5.0);
    EXPECT_EQ(result.templates.value(kHeadlessTemplate).cost.at(kDay10), 5.0);
}

// A window of three sessions for changes to fold in: session a runs the repeated template k
// (with a sub-agent that splits as a's cost does), b typed k once more and o once, c typed o2.
const QString kThird = QStringLiteral("cccccccccccccccc");

QList<FileInput> changeWindow()
{
    // Across a and b, k has three prompts from 0 to 10800, and b's label is the later one. On day
    // 10 session a has 1.0 of its 1.5 under k, so the sub-agent's 0.75 splits into 0.5 automated
    // and 0.25 human. Keep the order: the change table picks its transcript by position in this
    // list.
    return {mainFile(QStringLiteral("a"),
                     {{kKey, foldGroup(2, 0, 7200, {{kDay10, 1.0}}, "Nightly")},
                      {QString(), foldGroup(1, 100, 100, {{kDay10, 0.5}})}},
                     kKey, at(0)),
            subagent(QStringLiteral("a"), {{QString(), foldGroup(0, {}, {}, {{kDay10, 0.75}})}}),
            mainFile(QStringLiteral("b"),
                     {{kKey, foldGroup(1, 10800, 10800, {{kDay10, 0.25}}, "Nightly b")},
                      {kOther, foldGroup(1, 50, 50, {{kDay10, 0.125}})}},
                     kOther, at(50)),
            mainFile(QStringLiteral("c"), {{kThird, foldGroup(1, 60, 60, {{kDay11, 0.375}})}},
                     kThird, at(60))};
}

struct FoldChangeCase {
    const char* name;
    qsizetype changed; // in changeWindow()
    void (*change)(SessionOrigins&);
    // Whether foldChanged() can work the change into the kept fold; if not, it returns false and
    // the list has to be folded whole.
    bool foldsAlone;
};

// The rows that cannot be folded alone turn a key from human to automated or back. b's second
// prompt of o spans 50 to 3650, exactly an hour, so o starts to repeat. Without a's group of k,
// b's single prompt is left and k stops repeating. When a hands on o at 5, before b first prompts
// it at 50, b's group changes sides although b itself did not change.
const FoldChangeCase kFoldChangeCases[] = {
    {"ACostUnderTheRepeatedTemplateMovesTheSubagentsSplit", 0,
     [](SessionOrigins& origins) { origins.groups[kKey].cost[kDay10] += 0.3; }, true},
    {"ASecondGroupOfTheSubagentSplitsOnTheSameDay", 1,
     [](SessionOrigins& origins) {
         origins.groups.insert(QStringLiteral("ffffffffffffffff"),
                               foldGroup(1, 0, 0, {{kDay10, 0.25}}));
     },
     true},
    {"TheSubagentsCostOnTheSplitDayGrows", 1,
     [](SessionOrigins& origins) { origins.groups[QString()].cost[kDay10] += 0.5; }, true},
    {"TheLabelChosenReadsOtherwise", 2,
     [](SessionOrigins& origins) { origins.groups[kKey].label = QByteArray("Nightly c"); }, true},
    {"ACostOnTheNextDay", 0,
     [](SessionOrigins& origins) {
         PromptGroup& group = origins.groups[QString()];
         group.count += 1;
         group.last = at(kFoldDay + 60);
         group.cost[kDay11] = 0.2;
     },
     true},
    {"APromptJoinsTheRepeatedTemplateWithANewerLabel", 2,
     [](SessionOrigins& origins) {
         PromptGroup& group = origins.groups[kKey];
         group.count += 1;
         group.last = at(kFoldDay + 10);
         group.cost[kDay11] = 0.5;
         // No group of this window has runs yet, so emplace() first makes an empty map to write
         // the day into.
         group.runs.emplace()[kDay11] = 1;
     },
     true},
    {"ANewTypedPrompt", 3,
     [](SessionOrigins& origins) {
         origins.groups.insert(QStringLiteral("dddddddddddddddd"),
                               foldGroup(1, 70, 70, {{kDay10, 0.0625}}));
     },
     true},
    {"AKeyHandedOnThatNoOtherSessionHolds", 0,
     [](SessionOrigins& origins) {
         origins.sent =
             QHash<TemplateKey, base::Instant>{{QStringLiteral("eeeeeeeeeeeeeeee"), at(5)}};
     },
     true},
    {"AKeyStartsToRepeat", 2,
     [](SessionOrigins& origins) {
         PromptGroup& group = origins.groups[kOther];
         group.count += 1;
         group.last = at(3650);
     },
     false},
    {"AKeyStopsRepeating", 0,
     [](SessionOrigins& origins) {
         origins.groups.removeIf([](auto entry) { return entry.key() == kKey; });
     },
     false},
    {"AKeyHandedOnThatAnotherSessionHolds", 0,
     [](SessionOrigins& origins) {
         origins.sent = QHash<TemplateKey, base::Instant>{{kOther, at(5)}};
     },
     false},
};

class AutomationFoldChangeTest : public ::quillmere::testing::TableTest<FoldChangeCase> {};

TABLE_TEST_P(AutomationFoldChangeTest, FoldsWhatAWholeFoldGivesOrSaysItCannot)
{
    const FoldChangeCase& c = GetParam();
    QList<FileInput> inputs = changeWindow();
    // Folded before the change, because foldChanged() updates this object in place. It also needs
    // the transcript's origins as they were, so the copy below has to be taken before c.change()
    // writes to them.
    KeptFold kept = foldKept(inputs, kSince, base::Calendar::utc());
    const SessionOrigins before = inputs[c.changed].origins;
    c.change(inputs[c.changed].origins);
    const KeptFold whole = foldKept(inputs, kSince, base::Calendar::utc());
    ASSERT_EQ(foldChanged(kept, inputs, c.changed, before, base::Calendar::utc()), c.foldsAlone);
    if (c.foldsAlone) {
        // The sums are compared exactly, so an update has to add the costs in the same order as a
        // whole fold, not just reach nearly the same total. After a declined change nothing is
        // asserted about kept.
        EXPECT_EQ(kept.result.days, whole.result.days);
        EXPECT_EQ(kept.result.templates, whole.result.templates);
        EXPECT_EQ(kept.repeated.keys(), whole.repeated.keys());
        EXPECT_EQ(kept.firstSent, whole.firstSent);
    }
}

INSTANTIATE_TABLE(Cases, AutomationFoldChangeTest, kFoldChangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A change of the list itself (a transcript more or fewer) is not one transcript's change.
TEST(AutomationFoldTest, AnotherListIsFoldedWhole)
{
    QList<FileInput> inputs = changeWindow();
    KeptFold kept = foldKept(inputs, kSince, base::Calendar::utc());
    const SessionOrigins before = inputs[0].origins;
    inputs.removeLast();
    // Transcript 0 is the same as before; the shorter list alone has to make the call return
    // false.
    EXPECT_FALSE(foldChanged(kept, inputs, 0, before, base::Calendar::utc()));
}

// Sums folded again keep the whole fold's order of addition: 0.1 + 0.2 + 0.3 is not 0.1 + 0.5.
TEST(AutomationFoldTest, AChangedShareSumsInTheWholeFoldsOrder)
{
    QList<FileInput> inputs{
        mainFile(QStringLiteral("a"), {{kOther, foldGroup(1, 0, 0, {{kDay10, 0.1}})}}),
        mainFile(QStringLiteral("b"), {{kOther, foldGroup(1, 9, 9, {{kDay10, 0.2}})},
                                       {kThird, foldGroup(1, 9, 9, {{kDay10, 0.25}})}})};
    KeptFold kept = foldKept(inputs, kSince, base::Calendar::utc());
    const SessionOrigins before = inputs[0].origins;
    // The key of zeros sorts before o, so its 0.3 comes first in the expected sum although it is
    // inserted last. The costs stay human, since o has two prompts just nine seconds apart.
    inputs[0].origins.groups.insert(QStringLiteral("0000000000000000"),
                                    foldGroup(1, 5, 5, {{kDay10, 0.3}}));
    ASSERT_TRUE(foldChanged(kept, inputs, 0, before, base::Calendar::utc()));
    EXPECT_EQ(kept.result.days.at(kDay10).humanCost, ((0.3 + 0.1) + 0.2) + 0.25);
    EXPECT_EQ(kept.result.days, runFold(inputs).days);
}

TEST(AutomationFoldTest, TheLatestLabelledGroupNamesTheTemplate)
{
    // Tried in both list orders, so the later last prompt has to decide and not the position. Two
    // prompts over eleven hours make the key repeated, without which it would have no template to
    // name.
    for (const bool laterFirst : {false, true}) {
        FileInput early = mainFile(QStringLiteral("a"),
                                   {{kKey, foldGroup(1, 0, 9 * 3600.0, {{kDay10, 1.0}}, "Nine")}});
        FileInput late = mainFile(
            QStringLiteral("b"), {{kKey, foldGroup(1, 0, 11 * 3600.0, {{kDay10, 1.0}}, "Eleven")}});
        const FoldResult result = laterFirst ? runFold({late, early}) : runFold({early, late});
        EXPECT_EQ(result.templates.value(kKey).label, QStringLiteral("Eleven"));
    }
}

// A later group's label names the template, unless it reads like the default.
struct DefaultLabelCase {
    const char* name;
    QString later;
    QString shown; // when an earlier group of the key is labelled "Older"
};

// The whole text is compared and case counts, while a byte order mark at the front is passed over.
// A label that merely ends like the default, or has it in lower case, is an ordinary label.
const DefaultLabelCase kDefaultLabelCases[] = {
    {"TheDefault", QStringLiteral("Automated prompt"), QStringLiteral("Older")},
    {"TheDefaultAfterAByteOrderMark", QStringLiteral("\uFEFFAutomated prompt"),
     QStringLiteral("Older")},
    {"EndingLikeTheDefault", QStringLiteral("Not Automated prompt"),
     QStringLiteral("Not Automated prompt")},
    {"TheDefaultInOtherCase", QStringLiteral("automated prompt"),
     QStringLiteral("automated prompt")},
};

class AutomationFoldDefaultLabelTest : public ::quillmere::testing::TableTest<DefaultLabelCase> {};

TABLE_TEST_P(AutomationFoldDefaultLabelTest, OnlyALabelReadingLikeTheDefaultGivesWay)
{
    const DefaultLabelCase& c = GetParam();
    // The group in a is the later one, nine hours against one, so its label would win in each row
    // if the default did not give way.
    const FoldResult result = runFold(
        {mainFile(QStringLiteral("a"),
                  {{kKey, foldGroup(1, 0, 9 * 3600.0, {{kDay10, 1.0}}, c.later)}}),
         mainFile(QStringLiteral("b"), {{kKey, foldGroup(1, 0, 3600, {{kDay10, 1.0}}, "Older")}})});
    EXPECT_EQ(result.templates.value(kKey).label, c.shown);
}

INSTANTIATE_TABLE(Cases, AutomationFoldDefaultLabelTest, kDefaultLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A group without instants takes its key's history from the other transcripts, before or after
// it in the list.
struct UndatedCase {
    const char* name;
    bool repeatedFirst;
    double span;
    bool automated;
};

// The undated group's one prompt proves nothing by itself. Two dated prompts an hour apart in the
// other transcript make the key repeated, and a minute apart they do not. As the dated transcript
// may come second, the key's history has to be gathered from the whole list before a group is
// judged.
const UndatedCase kUndatedCases[] = {
    {"RepeatedLater", false, 3600, true},
    {"RepeatedBefore", true, 3600, true},
    {"NotRepeated", false, 60, false},
};

class AutomationFoldUndatedTest : public ::quillmere::testing::TableTest<UndatedCase> {};

TABLE_TEST_P(AutomationFoldUndatedTest, UndatedGroupsFollowTheirKey)
{
    const UndatedCase& c = GetParam();
    const FileInput undated = mainFile(
        QStringLiteral("u"), {{kOther, foldGroup(1, 0, 0)},
                              {kKey, foldGroup(1, std::nullopt, std::nullopt, {{kDay10, 2.0}})}});
    const FileInput dated =
        mainFile(QStringLiteral("d"), {{kKey, foldGroup(2, 0, c.span, {{kDay11, 1.0}})}});
    const FoldResult result = runFold(c.repeatedFirst ? QList<FileInput>{dated, undated}
                                                      : QList<FileInput>{undated, dated});
    EXPECT_EQ(result.days.at(kDay10).automatedCost, c.automated ? 2.0 : 0.0);
    EXPECT_EQ(result.days.at(kDay10).humanCost, c.automated ? 0.0 : 2.0);
}

INSTANTIATE_TABLE(Cases, AutomationFoldUndatedTest, kUndatedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A day's costs add up in key order, whatever order the groups were made in: the largest key
// is made first and costs 1e16, the others 1 each, so only that order keeps every 1.
struct KeyOrderCase {
    const char* name;
    QString largest;
    QStringList others;
};

// Keys compare by UTF-16 code unit, and a key sorts before a longer one that begins with it, so
// "aaaa" comes before "aaaa1". A zero unit counts as a unit, which is why those keys are built
// with explicit lengths. U+1F600 is stored as a pair starting with 0xD83D and so sorts before
// U+FFFF, although its code point is larger.
const KeyOrderCase kKeyOrderCases[] = {
    {"SameFirstFourUnits",
     QStringLiteral("aaaa2"),
     {QStringLiteral("aaaa1"), QStringLiteral("aaaa")}},
    {"ShorterKeysFirst",
     QStringLiteral("ba"),
     {QStringLiteral("b"), QString(), QStringLiteral("a")}},
    {"ZeroUnitsAfterTheEnd", QStringView(u"a\0", 2).toString(), {QStringLiteral("a")}},
    {"ZeroUnitsWithin",
     QStringView(u"a\0\0\0b", 5).toString(),
     {QStringView(u"a\0\0\0", 4).toString()}},
    {"CodeUnitsNotScalars",
     QStringLiteral("\uFFFF"),
     {QStringLiteral("\U0001F600"), QStringLiteral("\u00e9"), QStringLiteral("zzzzzzzz")}},
    {"HexKeys",
     QStringLiteral("f000000000000000"),
     {QStringLiteral("0fffffffffffffff"), QStringLiteral("9fffffffffffffff"),
      QStringLiteral("a000000000000000")}},
};

class AutomationFoldKeyOrderTest : public ::quillmere::testing::TableTest<KeyOrderCase> {};

TABLE_TEST_P(AutomationFoldKeyOrderTest, DaysAddUpInKeyOrder)
{
    const KeyOrderCase& c = GetParam();
    PromptGroups groups;
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16. Two ones added first give
    // 1e16 + 2; added one at a time after it, they vanish.
    groups.insert(c.largest, foldGroup(1, std::nullopt, std::nullopt, {{kDay10, 1e16}}));
    for (const QString& key : c.others) {
        groups.insert(key, foldGroup(1, std::nullopt, std::nullopt, {{kDay10, 1.0}}));
    }
    const FoldResult result = runFold({mainFile(QStringLiteral("s"), groups)});
    // The expected value adds up the ones before 1e16, so it rounds as a sum in key order does.
    EXPECT_EQ(result.days.at(kDay10).humanCost, static_cast<double>(c.others.size()) + 1e16);
}

INSTANTIATE_TABLE(Cases, AutomationFoldKeyOrderTest, kKeyOrderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutomationFoldTest, PackedGroupsAddUpInKeyOrderWithTheGroupsInFull)
{
    // Prompts seen twice stay in full, before the packed ones in the list; the largest key, made
    // first, costs 1e16.
    PromptGroups groups;
    groups.insert(QStringLiteral("ffffffffffffffff"), foldGroup(2, 0, 0, {{kDay10, 1e16}}));
    groups.insert(QStringLiteral("1111111111111111"), foldGroup(2, 0, 0, {{kDay10, 1.0}}));
    groups.insert(QString(), foldGroup(2, 0, 0, {{kDay10, 1.0}}));
    for (const char* key : {"3333333333333333", "2222222222222222"}) {
        PromptGroup once = foldGroup(1, 0, 0, {{kDay10, 1.0}});
        once.runs = GroupCounts{{kDay10, 1}};
        groups.insert(QString::fromLatin1(key), once);
    }
    const PromptGroups packed = groups.takePacked();
    // The three groups of two prompts are the ones left in full. This makes sure the list really
    // mixes both kinds before the sum is checked.
    ASSERT_EQ(packed.unsortedCount(), 3);

    const FoldResult result = runFold({mainFile(QStringLiteral("s"), packed)});
    // Key order is the empty key, 1, 2, 3 and then f, which puts the two packed groups between
    // groups held in full. The four ones have to be added up before 1e16 is reached.
    EXPECT_EQ(result.days.at(kDay10).humanCost, 4.0 + 1e16);
}

TEST(AutomationFoldTest, EachDayAddsItsCostsInKeyOrderWhenTheDaysInterleave)
{
    // In key order the days alternate; the last key of day 10 costs 1e16, so only key order
    // within the day keeps both ones before it.
    PromptGroups groups;
    const std::pair<const char*, GroupCosts> costs[] = {
        {"1111111111111111", {{kDay10, 1.0}}},  {"2222222222222222", {{kDay11, 1.0}}},
        {"3333333333333333", {{kDay10, 1.0}}},  {"4444444444444444", {{kDay11, 1.0}}},
        {"5555555555555555", {{kDay10, 1e16}}},
    };
    // Inserted from the last key back, so adding in order of insertion would begin day 10 with
    // 1e16 and lose its two ones.
    for (auto entry = std::rbegin(costs); entry != std::rend(costs); ++entry) {
        groups.insert(QString::fromLatin1(entry->first), foldGroup(1, 0, 0, entry->second));
    }
    const FoldResult result = runFold({mainFile(QStringLiteral("s"), groups)});
    EXPECT_EQ(result.days.at(kDay10).humanCost, 2.0 + 1e16);
    EXPECT_EQ(result.days.at(kDay11).humanCost, 2.0);
}

TEST(AutomationFoldTest, PackedGroupsGiveTheirTemplatesTheirCostsRunsAndLabels)
{
    PromptGroups groups;
    PromptGroup one = foldGroup(1, 0, 0, {{kDay10, 0.5}}, "One");
    one.runs = GroupCounts{{kDay10, 1}};
    groups.insert(QStringLiteral("1111111111111111"), one);
    PromptGroup two = foldGroup(1, kFoldDay, kFoldDay, {{kDay11, 0.25}}, "Two");
    two.runs = GroupCounts{{kDay11, 1}};
    groups.insert(QStringLiteral("2222222222222222"), two);
    PromptGroup keyless = foldGroup(2, 0, 60, {{kDay10, 1.0}}, "Keyless");
    keyless.runs = GroupCounts{{kDay10, 2}};
    groups.insert(QString(), keyless);
    FileInput headless = mainFile(QStringLiteral("s"), groups.takePacked());
    // No key here repeats, so the flag is what makes them automated and lets the packed groups
    // show up as templates.
    headless.origins.headless = true;
    // The keyless group has two prompts and is the one left in full.
    ASSERT_EQ(headless.origins.groups.unsortedCount(), 1);

    const FoldResult result = runFold({headless});
    EXPECT_EQ(result.templates.value(QStringLiteral("1111111111111111")),
              (Template{QStringLiteral("One"), {{kDay10, 0.5}}, {{kDay10, 1}}}));
    EXPECT_EQ(result.templates.value(QStringLiteral("2222222222222222")),
              (Template{QStringLiteral("Two"), {{kDay11, 0.25}}, {{kDay11, 1}}}));
    // Written out as text, this pins the key under which keyless headless prompts are filed. The
    // fixed label takes the place of "Keyless", while the group's cost and its two runs are kept.
    EXPECT_EQ(
        result.templates.value(QStringLiteral("headless")),
        (Template{QStringLiteral("Headless runs (claude -p)"), {{kDay10, 1.0}}, {{kDay10, 2}}}));
    EXPECT_EQ(result.days.at(kDay10).automatedCost, 1.5);
    EXPECT_EQ(result.days.at(kDay11).automatedCost, 0.25);
}

// The parser's groups hold no labels: a fold asks for one only for the group that names a
// template. These are the inputs of a test above, their labels taken out of the groups and
// handed out by the source alone, which counts what it was asked.
class LabelsElsewhere {
public:
    // Labels are filed by position in the list and by key, so a fold that uses this source has to
    // be given inputs() in the same order.
    explicit LabelsElsewhere(QList<FileInput> inputs)
        : m_inputs(std::move(inputs))
    {
        for (qsizetype input = 0; input < m_inputs.size(); ++input) {
            PromptGroups& groups = m_inputs[input].origins.groups;
            for (auto group = groups.begin(); group != groups.end(); ++group) {
                if (group.value().label) {
                    m_labels.emplace(std::pair(std::size_t(input), group.key()),
                                     *group.value().label);
                    // Taken out of the group so that a fold cannot find the label there and pass
                    // without asking the source.
                    group.value().label = std::nullopt;
                }
            }
        }
    }

    const QList<FileInput>& inputs() const { return m_inputs; }
    const LabelSource& source() const { return m_source; }
    qsizetype asked() const { return m_asked; }

private:
    QList<FileInput> m_inputs;
    std::map<std::pair<std::size_t, TemplateKey>, QByteArray> m_labels;
    qsizetype m_asked = 0;
    // The lambda refers to this object, so the object has to outlive the folds that use its
    // source. A group that had no label gives an empty answer, and the question is counted all the
    // same.
    const LabelSource m_source = [this](std::size_t input, TemplateKey key) {
        ++m_asked;
        const auto found = m_labels.find({input, key});
        return found != m_labels.end() ? base::OptionalBytes(found->second) : base::OptionalBytes();
    };
};

FoldResult runFoldReadingLabels(const QList<FileInput>& inputs)
{
    // A local, so that the source whose address is passed on stays valid until foldKept() has
    // returned.
    const LabelsElsewhere labels(inputs);
    return foldKept(labels.inputs(), kSince, base::Calendar::utc(), &labels.source()).result;
}

QList<QList<FileInput>> labelledWindows()
{
    const auto labelled = [](double last, const char* label) {
        return foldGroup(1, 0, last, {{kDay10, 1.0}}, QString::fromUtf8(label));
    };
    QList<QList<FileInput>> windows{changeWindow()};
    for (const DefaultLabelCase& c : kDefaultLabelCases) {
        windows.append({mainFile(QStringLiteral("a"),
                                 {{kKey, foldGroup(1, 0, 9 * 3600.0, {{kDay10, 1.0}}, c.later)}}),
                        mainFile(QStringLiteral("b"), {{kKey, labelled(3600, "Older")}})});
    }
    // The default's label first, then two: the later group's label names the template, not the
    // one met after the default's.
    windows.append({mainFile(QStringLiteral("a"), {{kKey, labelled(7200, "Automated prompt")}}),
                    mainFile(QStringLiteral("b"), {{kKey, labelled(3600, "Earlier")}}),
                    mainFile(QStringLiteral("c"), {{kKey, labelled(9000, "Latest")}})});
    // Two groups as late, and one unlabelled later still.
    windows.append(
        {mainFile(QStringLiteral("a"), {{kKey, labelled(7200, "First met")}}),
         mainFile(QStringLiteral("b"), {{kKey, labelled(7200, "Met after")}}),
         mainFile(QStringLiteral("c"), {{kKey, foldGroup(1, 0, 9000, {{kDay10, 1.0}})}})});
    return windows;
}

TEST(AutomationFoldTest, LabelsReadElsewhereNameTheTemplatesAsTheirGroupsDo)
{
    for (const QList<FileInput>& window : labelledWindows()) {
        // The second fold reads labels from the groups themselves. Default labels, equal times and
        // unlabelled groups have to be settled the same way wherever the label comes from.
        EXPECT_EQ(runFoldReadingLabels(window).templates, runFold(window).templates);
    }
}

TEST(AutomationFoldTest, OnlyTheGroupThatNamesATemplateIsAskedForItsLabel)
{
    QList<FileInput> window;
    // Each session's last prompt is an hour later than the one before, so each group in turn is
    // the latest so far. A fold that asked as it went along would ask 50 times; a count of 1 means
    // that it picks the group first and then asks.
    for (int session = 0; session < 50; ++session) {
        window.append(mainFile(QString::number(session),
                               {{kKey, foldGroup(1, 0, 3600.0 * (session + 1), {{kDay10, 1.0}},
                                                 QStringLiteral("Run %1").arg(session))}}));
    }
    const LabelsElsewhere labels(window);
    const KeptFold kept =
        foldKept(labels.inputs(), kSince, base::Calendar::utc(), &labels.source());
    EXPECT_EQ(kept.result.templates.value(kKey).label, QStringLiteral("Run 49"));
    EXPECT_EQ(labels.asked(), 1);
}

// A label read elsewhere is its group's first prompt's: it stays while prompts join the group,
// and a group is made again only by a read of its transcript from the start.
TABLE_TEST_P(AutomationFoldChangeTest, FoldsWhatAWholeFoldGivesWithLabelsReadElsewhere)
{
    const FoldChangeCase& c = GetParam();
    if (std::string_view(c.name) == "TheLabelChosenReadsOtherwise") {
        GTEST_SKIP() << "no append changes a label read from its transcript";
    }
    QList<FileInput> window = changeWindow();
    c.change(window[c.changed].origins);
    // One source serves the window before the change and this one the window after it. It is built
    // once the change is in, so a group that the change removed has no label here and a group that
    // it added can have one.
    const LabelsElsewhere after(window);
    LabelsElsewhere labels(changeWindow());
    QList<FileInput> inputs = labels.inputs();
    KeptFold kept = foldKept(inputs, kSince, base::Calendar::utc(), &labels.source());
    // Copied before the next line replaces the list. Both lists have their labels taken out, so
    // the old and new origins differ by the change alone.
    const SessionOrigins before = inputs[c.changed].origins;
    inputs = after.inputs();
    const KeptFold whole = foldKept(inputs, kSince, base::Calendar::utc(), &after.source());
    // The update is given the changed window's source, because it may have to ask for the label of
    // a group that was not the one chosen before.
    ASSERT_EQ(foldChanged(kept, inputs, c.changed, before, base::Calendar::utc(), &after.source()),
              c.foldsAlone);
    if (c.foldsAlone) {
        EXPECT_EQ(kept.result.templates, whole.result.templates);
        // Compared with a fold that has its labels in the groups as well, so two folds using a
        // source cannot pass by sharing the same mistake.
        EXPECT_EQ(kept.result.templates, runFold(window).templates);
    }
}

TEST(AutomationFoldTest, IsAutomatedKeyFollowsHeadlessRepeatAndDelegation)
{
    SessionOrigins origins;
    // The two maps are the keys' histories, as count, first and last prompt, and the times at
    // which keys were sent. With both empty and no headless flag, nothing makes the key automated.
    EXPECT_FALSE(isAutomatedKey(kKey, origins, {}, {}));
    EXPECT_TRUE(isAutomatedKey(kKey, origins, {{kKey, {2, at(0), at(3600)}}}, {}));
    EXPECT_FALSE(isAutomatedKey(kKey, origins, {{kKey, {2, at(0), at(3599)}}}, {}));
    origins.headless = true;
    // The headless flag is enough by itself, with no history and nothing sent.
    EXPECT_TRUE(isAutomatedKey(kKey, origins, {}, {}));
}

TEST(SessionOriginsTest, TakeBackComesFromTheGroupThatWasCharged)
{
    SessionOrigins origins;
    origins.recordPrompt(kKey, at(0), kDay10, std::nullopt);
    // addCost() names no group: it charges the group of the latest prompt, which is k at this
    // point.
    origins.addCost(kDay10, 2.0);
    origins.recordPrompt(kOther, at(60), kDay10, std::nullopt);
    // By now o has the latest prompt, so takeBack() has to be told which group was charged. k
    // falls from 2.0 to 0.0 and keeps its entry for the day, while the 2.5 added next goes to o.
    origins.takeBack(kKey, kDay10, 2.0);
    origins.addCost(kDay10, 2.5);
    EXPECT_EQ(origins.groups.value(kKey).cost.at(kDay10), 0.0);
    EXPECT_EQ(origins.groups.value(kOther).cost.at(kDay10), 2.5);
    // A group pruned meanwhile is not brought back.
    origins.takeBack(QStringLiteral("gone"), kDay10, 1.0);
    EXPECT_FALSE(origins.groups.contains(QStringLiteral("gone")));
}

} // namespace
} // namespace quillmere::insights::ClaudeAutomation
