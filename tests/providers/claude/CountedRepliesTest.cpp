#include "providers/claude/ParseRecords.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {
namespace {

using insights::ClaudeAutomation::PromptGroup;
using insights::ClaudeAutomation::PromptGroups;
using insights::ClaudeAutomation::TemplateKey;

constexpr qint64 kPackMost16 = std::numeric_limits<quint16>::max();
constexpr qint64 kPackMost32 = std::numeric_limits<quint32>::max();
constexpr qint64 kPackMost64 = std::numeric_limits<qint64>::max();

const base::Instant kPackDay = base::Instant::fromSecondsSince1970(1798761600);

CountedReply packReply(const std::string& id, base::Instant day, ModelName model,
                       ClaudeTokenUsage usage,
                       insights::ClaudeAutomation::OptionalTemplateKey group = std::nullopt)
{
    return {CountedReply::keyOf(id, std::nullopt), day, model, usage, group};
}

// Equal as the fold and the cache writer read them: days and premiums bit for bit.
void expectPackedAsGiven(const CountedReply& read, const CountedReply& given)
{
    EXPECT_EQ(read, given);
    EXPECT_EQ(std::bit_cast<quint64>(read.day.secondsSince1970),
              std::bit_cast<quint64>(given.day.secondsSince1970));
    EXPECT_EQ(std::bit_cast<quint64>(read.usage.premiumCost),
              std::bit_cast<quint64>(given.usage.premiumCost));
}

struct PackCase {
    const char* name;
    std::vector<CountedReply> replies;
    std::vector<qint64> totals; // of each reply, worked out by hand
};

std::vector<CountedReply> packManyDays()
{
    std::vector<CountedReply> replies;
    for (int at = 0; at < 60; ++at) { // past the table's short search, days and models in turn
        replies.push_back(packReply(std::to_string(at), kPackDay + 86400.0 * (at % 30),
                                    at % 4 < 2 ? ModelName(QStringLiteral("opus")) : ModelName(),
                                    {at, 0, 0, 0, 0, 0, 0.0}));
    }
    return replies;
}

std::vector<qint64> packManyDayTotals()
{
    std::vector<qint64> totals;
    for (int at = 0; at < 60; ++at) {
        totals.push_back(at);
    }
    return totals;
}

const PackCase kPackCases[] = {
    {"SmallCounters",
     {packReply("a", kPackDay, QStringLiteral("opus"), {1, 2, 3, 4, 2, 1, 0.0}),
      packReply("b", kPackDay, QStringLiteral("opus"), {10, 20, 30, 40, 0, 30, 0.0})},
     {10, 100}},
    {"CountersAtTheir32BitMost",
     {packReply(
         "a", kPackDay, QStringLiteral("opus"),
         {kPackMost32, kPackMost32, kPackMost32, kPackMost32, kPackMost32, kPackMost32, 0.0})},
     {4 * kPackMost32}},
    {"ACounterPast32Bits",
     {packReply("a", kPackDay, QStringLiteral("opus"), {1, 2, 3, 4, 0, 0, 0.0}),
      packReply("b", kPackDay, QStringLiteral("opus"), {1, kPackMost32 + 1, 0, 0, 0, 0, 0.0}),
      packReply("c", kPackDay, QStringLiteral("opus"), {0, 0, 0, 0, 0, 5000000000, 0.25})},
     {10, kPackMost32 + 2, 0}},
    {"ANegativeCounter",
     {packReply("a", kPackDay, QStringLiteral("opus"), {-1, 2, 0, 0, 0, 0, 0.0})},
     {1}},
    {"CountersAtTheir64BitMost", // the total stops at the most
     {packReply("a", kPackDay, QStringLiteral("opus"),
                {kPackMost64, 1, 0, 0, kPackMost64, 0, 0.0})},
     {kPackMost64}},
    {"Premiums",
     {packReply("a", kPackDay, QStringLiteral("opus"), {1, 0, 0, 0, 0, 0, 0.125}),
      packReply("b", kPackDay, QStringLiteral("opus"), {2, 0, 0, 0, 0, 0, 0.0}),
      packReply("c", kPackDay, QStringLiteral("opus"), {3, 0, 0, 0, 0, 0, -0.0}),
      packReply("d", kPackDay, QStringLiteral("opus"), {4, 0, 0, 0, 0, 0, -1.5})},
     {1, 2, 3, 4}},
    {"GroupsOfEveryKind",
     {packReply("a", kPackDay, QStringLiteral("opus"), {},
                TemplateKey(QStringLiteral("0123456789abcdef"))),
      packReply("b", kPackDay, QStringLiteral("opus"), {}, TemplateKey(QStringLiteral("headless"))),
      packReply("c", kPackDay, QStringLiteral("opus"), {}, TemplateKey()),
      packReply("d", kPackDay, QStringLiteral("opus"), {}, std::nullopt),
      packReply("e", kPackDay, QStringLiteral("opus"), {},
                TemplateKey(QStringLiteral("0000000000000000")))},
     {0, 0, 0, 0, 0}},
    {"ModelsAndNone",
     {packReply("a", kPackDay, QStringLiteral("opus"), {}),
      packReply("b", kPackDay, std::nullopt, {}), packReply("c", kPackDay, QString(), {}),
      packReply("d", kPackDay, QStringLiteral("haiku"), {})},
     {0, 0, 0, 0}},
    {"BothZeroDays",
     {packReply("a", base::Instant{0.0}, QStringLiteral("opus"), {}),
      packReply("b", base::Instant{-0.0}, QStringLiteral("opus"), {}),
      packReply("c", base::Instant{0.0}, QStringLiteral("opus"), {})},
     {0, 0, 0}},
    {"CountersAtTheir16BitMostAndCacheReadsAtTheir32BitMost",
     {packReply("a", kPackDay, QStringLiteral("opus"),
                {kPackMost16, kPackMost16, kPackMost16, kPackMost32, kPackMost16, 0, 0.0}),
      packReply("b", kPackDay, QStringLiteral("opus"),
                {0, 0, kPackMost16, 0, 0, kPackMost16, 0.0})},
     {3 * kPackMost16 + kPackMost32, kPackMost16}},
    {"EachCounterJustPast16Bits",
     {packReply("a", kPackDay, QStringLiteral("opus"), {kPackMost16 + 1, 1, 0, 0, 0, 0, 0.0}),
      packReply("b", kPackDay, QStringLiteral("opus"), {1, kPackMost16 + 1, 0, 0, 0, 0, 0.0}),
      packReply("c", kPackDay, QStringLiteral("opus"),
                {1, 0, kPackMost16 + 1, 0, kPackMost16 + 1, 0, 0.0}),
      packReply("d", kPackDay, QStringLiteral("opus"), {1, 0, 0, kPackMost32 + 1, 0, 0, 0.0}),
      packReply("e", kPackDay, QStringLiteral("opus"),
                {1, 0, kPackMost16 + 1, 0, 0, kPackMost16 + 1, 0.0})},
     {kPackMost16 + 2, kPackMost16 + 2, kPackMost16 + 2, kPackMost32 + 2, kPackMost16 + 2}},
    {"CacheCreationPartsOfEveryShape",
     {packReply("split", kPackDay, QStringLiteral("opus"), {0, 0, 30, 0, 10, 20, 0.0}),
      packReply("oneHourOnly", kPackDay, QStringLiteral("opus"), {0, 0, 30, 0, 0, 30, 0.0}),
      packReply("noParts", kPackDay, QStringLiteral("opus"), {0, 0, 30, 0, 0, 0, 0.0}),
      packReply("partsShort", kPackDay, QStringLiteral("opus"), {0, 0, 30, 0, 10, 5, 0.0}),
      packReply("partPastWhole", kPackDay, QStringLiteral("opus"), {0, 0, 10, 0, 30, 0, 0.0}),
      packReply("negativePart", kPackDay, QStringLiteral("opus"), {0, 0, 10, 0, 30, -20, 0.0}),
      packReply("partsWithoutWhole", kPackDay, QStringLiteral("opus"), {0, 0, 0, 0, 4, 6, 0.0})},
     {30, 30, 30, 30, 10, 10, 0}},
    {"PremiumsBesideWideAndNarrowReplies",
     {packReply("a", kPackDay, QStringLiteral("opus"), {1, 0, 0, 0, 0, 0, 0.5}),
      packReply("b", kPackDay, QStringLiteral("opus"), {kPackMost16 + 1, 0, 0, 0, 0, 0, 0.75}),
      packReply("c", kPackDay, QStringLiteral("opus"), {3, 0, 0, 0, 0, 0, 0.0}),
      packReply("d", kPackDay, QStringLiteral("opus"), {kPackMost16 + 4, 0, 0, 0, 0, 0, 0.0}),
      packReply("e", kPackDay, QStringLiteral("opus"), {5, 0, 0, 0, 0, 0, 2.5}),
      packReply("f", kPackDay, QStringLiteral("opus"), {6, 0, 0, 0, 0, 0, 0.0})},
     {1, kPackMost16 + 1, 3, kPackMost16 + 4, 5, 6}},
    {"ManyDaysAndModels", packManyDays(), packManyDayTotals()},
    {"None", {}, {}},
};

void expectReadsBack(const CountedReplies& packed, const std::vector<CountedReply>& given,
                     const std::vector<qint64>& totals)
{
    ASSERT_EQ(packed.size(), given.size());
    EXPECT_EQ(packed.empty(), given.empty());
    for (std::size_t at = 0; at < given.size(); ++at) {
        SCOPED_TRACE(at);
        expectPackedAsGiven(packed[at], given[at]);
        EXPECT_EQ(packed.key(at), given[at].key);
        EXPECT_EQ(packed.day(at), given[at].day);
        EXPECT_EQ(packed.model(at), given[at].model);
        EXPECT_EQ(packed.usage(at), given[at].usage);
        EXPECT_EQ(packed.group(at), given[at].group);
        EXPECT_EQ(packed.total(at), totals[at]);
    }
    std::size_t at = 0;
    for (const CountedReply& reply : packed) {
        ASSERT_LT(at, given.size());
        expectPackedAsGiven(reply, given[at++]);
    }
    EXPECT_EQ(at, given.size());
}

// The groups of every other reply that names one, as a transcript's list (the others it lacks),
// in full or packed.
PromptGroups groupsOfEveryOther(const std::vector<CountedReply>& replies, bool packed)
{
    PromptGroups groups;
    for (std::size_t at = 0; at < replies.size(); at += 2) {
        if (replies[at].group) {
            groups.insert(*replies[at].group, PromptGroup{1, {}, {}, {}, {}, {}});
        }
    }
    return packed ? groups.takePacked() : groups;
}

class CountedRepliesPackTest : public ::quillmere::testing::TableTest<PackCase> {};

TABLE_TEST_P(CountedRepliesPackTest, ReadsBackEveryReplyAsGiven)
{
    const std::vector<CountedReply>& given = GetParam().replies;
    for (const std::string_view form : {"alone", "with groups in full", "with packed groups"}) {
        SCOPED_TRACE(form);
        const CountedReplies packed =
            form == "alone"
                ? CountedReplies(given)
                : CountedReplies(given, groupsOfEveryOther(given, form == "with packed groups"));
        expectReadsBack(packed, given, GetParam().totals);
    }
}

INSTANTIATE_TABLE(Cases, CountedRepliesPackTest, kPackCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CountedRepliesTest, ReadsBackGroupsAndDaysTooManyForOneWord)
{
    // 40,000 listed groups and 9,000 days: their places need 30 bits together.
    constexpr int kReplies = 40000;
    PromptGroups groups;
    std::vector<CountedReply> given;
    std::vector<qint64> totals;
    for (int at = 0; at < kReplies; ++at) {
        const TemplateKey key = TemplateKey::fromValue(quint64(at) * 7919);
        groups.insert(key, PromptGroup{1, {}, {}, {}, {}, {}});
        given.push_back(packReply(std::to_string(at), kPackDay + 86400.0 * (at % 9000),
                                  QStringLiteral("opus"), {at, 0, 0, 0, 0, 0, 0.0},
                                  at % 1000 == 0 ? TemplateKey(QStringLiteral("unlisted")) : key));
        totals.push_back(at);
    }
    given.push_back(packReply("none", kPackDay, QStringLiteral("opus"), {}, std::nullopt));
    totals.push_back(0);

    // Reply by reply without a check's trace each: the first that differs, or none.
    const auto firstDiffering = [&](const CountedReplies& packed) -> std::optional<std::size_t> {
        if (packed.size() != given.size()) {
            return 0;
        }
        for (std::size_t at = 0; at < given.size(); ++at) {
            if (packed[at] != given[at] || packed.group(at) != given[at].group ||
                packed.total(at) != totals[at]) {
                return at;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(firstDiffering(CountedReplies(given, groups)), std::nullopt);
    EXPECT_EQ(firstDiffering(CountedReplies(given, groups.takePacked())), std::nullopt);
}

TEST(CountedRepliesTest, KeepTheirGroupsWhenTheListChangesAfter)
{
    PromptGroups groups{{TemplateKey(QStringLiteral("a")), PromptGroup{1, {}, {}, {}, {}, {}}},
                        {TemplateKey(QStringLiteral("b")), PromptGroup{1, {}, {}, {}, {}, {}}}};
    const std::vector<CountedReply> given{
        packReply("1", kPackDay, QStringLiteral("opus"), {}, TemplateKey(QStringLiteral("b"))),
        packReply("2", kPackDay, QStringLiteral("opus"), {}, TemplateKey(QStringLiteral("a")))};
    const CountedReplies packed(given, groups);

    groups.removeIf([](const auto&) { return true; });
    groups.insert(TemplateKey(QStringLiteral("c")), PromptGroup{});

    expectReadsBack(packed, given, {0, 0});
    EXPECT_EQ(CountedReplies(packed), CountedReplies(given));
}

TEST(CountedRepliesTest, AreEqualReplyByReply)
{
    // Two replies, the second with a counter past 32 bits.
    const auto twoReplies = [](double premium, qint64 wideInput) {
        return CountedReplies{
            packReply("a", kPackDay, QStringLiteral("opus"), {1, 2, 3, 4, 0, 0, premium}),
            packReply("b", kPackDay, std::nullopt, {wideInput, 0, 0, 0, 0, 0, 0.0})};
    };
    const CountedReplies first = twoReplies(0.5, kPackMost32 + 1);
    const CountedReplies shorter{
        packReply("a", kPackDay, QStringLiteral("opus"), {1, 2, 3, 4, 0, 0, 0.5})};

    EXPECT_EQ(first, twoReplies(0.5, kPackMost32 + 1));
    EXPECT_NE(first, twoReplies(0.25, kPackMost32 + 1));
    EXPECT_NE(first, twoReplies(0.5, kPackMost32 + 2));
    EXPECT_NE(first, shorter);
    EXPECT_EQ(first.front().key, CountedReply::keyOf("a", std::nullopt));
    EXPECT_EQ(first.back().usage.inputTokens, kPackMost32 + 1);
}

TEST(CountedRepliesTest, ACopyHoldsTheSameRepliesAndAMovedListIsLeftEmpty)
{
    const std::vector<CountedReply> given{
        packReply("a", kPackDay, QStringLiteral("opus"), {1, 2, 3, 4, 0, 0, 0.5}),
        packReply("b", kPackDay, std::nullopt, {kPackMost32 + 1, 0, 0, 0, 0, 0, 0.0})};
    CountedReplies original(given);

    CountedReplies copy(original);
    CountedReplies assigned;
    assigned = original;
    CountedReplies moved(std::move(original));

    EXPECT_EQ(copy, CountedReplies(given));
    EXPECT_EQ(assigned, CountedReplies(given));
    EXPECT_EQ(moved, CountedReplies(given));
    EXPECT_TRUE(original.empty()); // NOLINT(bugprone-use-after-move): left empty on purpose
    EXPECT_EQ(original, CountedReplies());
    assigned = std::move(moved);
    EXPECT_EQ(assigned, CountedReplies(given));
    EXPECT_TRUE(moved.empty()); // NOLINT(bugprone-use-after-move)
    copy = CountedReplies();
    EXPECT_TRUE(copy.empty());
}

} // namespace
} // namespace quillmere::providers::claude
