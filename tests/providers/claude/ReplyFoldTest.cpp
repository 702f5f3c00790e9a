#include "providers/claude/ReplyFold.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

const base::Instant kFoldDay1 = base::Instant::fromSecondsSince1970(86400);
const base::Instant kFoldDay2 = base::Instant::fromSecondsSince1970(2 * 86400);
const base::Instant kFoldDay3 = base::Instant::fromSecondsSince1970(3 * 86400);
const QString kFoldOpus = QStringLiteral("opus");
const QString kFoldHaiku = QStringLiteral("haiku");

ClaudeTokenUsage foldTokens(qint64 output)
{
    ClaudeTokenUsage usage;
    usage.outputTokens = output;
    return usage;
}

CountedReply foldReply(const char* key, base::Instant day, std::optional<QString> model,
                       qint64 output)
{
    return {QByteArray(key), day, std::move(model), foldTokens(output), std::nullopt};
}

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

const QString kFoldNone{kUnattributed};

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
    const std::vector<WindowFile> files{{{}, {QStringLiteral("s"), false}, &main},
                                        {{}, {QStringLiteral("s"), true}, &agent},
                                        {{}, {QStringLiteral("t"), false}, &other}};

    const ReplyFold fold = foldReplies(files, kFoldDay1);

    ASSERT_EQ(fold.days.size(), 2U);
    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 17); // a's largest and b's
    EXPECT_EQ(fold.days.at(kFoldDay1).tokensByModel.value(kFoldHaiku).outputTokens, 5);
    EXPECT_EQ(fold.days.at(kFoldDay2).tokens.outputTokens, 1);
    ASSERT_EQ(fold.sessionDays.size(), 3U);
    EXPECT_EQ(fold.sessionDays[0], (DayModelUsages{{kFoldDay1, kFoldOpus, foldTokens(12)},
                                                   {kFoldDay2, kFoldOpus, foldTokens(5)}}));
    EXPECT_EQ(fold.sessionDays[1], (DayModelUsages{{kFoldDay2, kFoldHaiku, foldTokens(1)}}));
    EXPECT_EQ(fold.sessionDays[2], (DayModelUsages{{kFoldDay1, kFoldHaiku, foldTokens(5)}}));
}

TEST(ReplyFoldTest, ManyRepliesOfOneFileAreEachKeptOnce)
{
    CachedFile entry;
    for (int at = 0; at < 5000; ++at) { // the table grows several times
        const QByteArray key = QByteArray::number(at % 2500);
        entry.replies.push_back(
            {key, kFoldDay1, kFoldOpus, foldTokens(at < 2500 ? 1 : 2), std::nullopt});
    }
    const std::vector<WindowFile> files{{{}, {QStringLiteral("s"), false}, &entry}};

    const ReplyFold fold = foldReplies(files, kFoldDay1);

    EXPECT_EQ(fold.days.at(kFoldDay1).tokens.outputTokens, 5000); // each key's larger copy
    EXPECT_EQ(fold.days.at(kFoldDay1).modelCounts.value(kFoldOpus), 2500);
}

} // namespace
} // namespace quillmere::providers::claude
