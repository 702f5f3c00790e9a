/*
 * Checks which keys CloudEntryLimits reads, how large their values and files may be, and when its
 * Tally stops admitting entries. The Tally adds up across calls, so the order of admit calls in a
 * test decides which entry is passed over; nullopt means admitted. The bounds that show are 983040
 * bytes and 1024 keys for one computer, and four times each for all together.
 */
#include "system/CloudEntryLimits.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

using PassOver = CloudEntryLimits::PassOver;

// Each row gives a key or prefix, whether it is a prefix, the largest value in bytes, and whether
// the rest of the key names a computer. Two rows overlap on "QM.coord." and one exceeds the quota,
// both on purpose for the cases below.
const QList<CloudReadingRule> kRules = {
    {QStringLiteral("QM.mirror.v1."), true, 262144, true},
    {QStringLiteral("QM.coord."), true, 65536, false},
    {QStringLiteral("QM.coord.cooldownUntil."), true, 64, true},
    {QStringLiteral("QM.toolOrder"), false, 65536, false},
    {QStringLiteral("QM.huge."), true, 5'000'000, false},
};

struct RuleCase {
    const char* name;
    const char* key;
    bool reads;
    qint64 valueBytes;
};

// "QM.coord.cooldownUntil.A" matches two prefixes and gets the 64 bytes of the longer, not 65536.
// A key without a rule is not read but still reports the quota, and the 5,000,000 of "QM.huge." is
// lowered to 983040.
const RuleCase kRuleCases[] = {
    {"PrefixRule", "QM.mirror.v1.A", true, 262144},
    {"LongestPrefixWins", "QM.coord.cooldownUntil.A", true, 64},
    {"ShorterPrefix", "QM.coord.phoneSeenAt", true, 65536},
    {"ExactKey", "QM.toolOrder", true, 65536},
    {"ExactKeyIsNoPrefix", "QM.toolOrderX", false, 983040},
    {"NoRuleNothingReads", "QM.junk", false, 983040},
    {"NeverAboveTheQuota", "QM.huge.a", true, 983040},
};

class CloudReadingRuleTest : public ::quillmere::testing::TableTest<RuleCase> {};

TABLE_TEST_P(CloudReadingRuleTest, NamesTheKeysReadAndTheirSize)
{
    const RuleCase& c = GetParam();
    const CloudEntryLimits limits(kRules);
    const QString key = QString::fromLatin1(c.key);
    EXPECT_EQ(limits.reads(key), c.reads);
    EXPECT_EQ(limits.maximumValueBytes(key), c.valueBytes);
    // Room for the value in base64 and the JSON around it.
    EXPECT_EQ(limits.maximumFileBytes(key), c.valueBytes * 3 / 2 + 1024);
}

INSTANTIATE_TABLE(Cases, CloudReadingRuleTest, kRuleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Having no rules at all means the opposite of having rules where none matches: every key is read.
TEST(CloudEntryLimitsTest, WithoutRulesEveryKeyIsReadWithinTheQuota)
{
    const CloudEntryLimits limits;
    EXPECT_TRUE(limits.reads(QStringLiteral("anything")));
    EXPECT_EQ(limits.maximumValueBytes(QStringLiteral("anything")), 983040);
}

// One computer fills its quota; the next entry of the same computer is passed over, another
// computer's still fits.
TEST(CloudEntryLimitsTest, EachComputerIsHeldToTheQuota)
{
    const CloudEntryLimits limits(kRules);
    CloudEntryLimits::Tally tally(limits);
    // Exactly the quota still fits. It is also far above the 262144 bytes of this kind, so the
    // Tally does not check the size of a kind.
    EXPECT_EQ(tally.admit(QStringLiteral("QM.mirror.v1.A"), 983040), std::nullopt);
    // Another rule, but the same computer A: the sum is kept per computer, not per prefix, and one
    // byte is too many.
    EXPECT_EQ(tally.admit(QStringLiteral("QM.coord.cooldownUntil.A"), 1), PassOver::PastComputer);
    EXPECT_EQ(tally.admit(QStringLiteral("QM.mirror.v1.B"), 983040), std::nullopt);
    // A key that names no computer counts only in the total.
    EXPECT_EQ(tally.admit(QStringLiteral("QM.coord.phoneSeenAt"), 70), std::nullopt);
}

TEST(CloudEntryLimitsTest, EachComputerIsHeldToTheQuotasKeys)
{
    const CloudEntryLimits limits(kRules);
    CloudEntryLimits::Tally tally(limits);
    // Repeating one key is enough, since each admit counts as an entry. At one byte each the bytes
    // stay far below the quota, so only the count can refuse.
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(tally.admit(QStringLiteral("QM.mirror.v1.A"), 1), std::nullopt);
    }
    EXPECT_EQ(tally.admit(QStringLiteral("QM.mirror.v1.A"), 1), PassOver::PastComputer);
}

TEST(CloudEntryLimitsTest, AllOtherComputersTogetherKeepFourQuotas)
{
    const CloudEntryLimits limits(kRules);
    CloudEntryLimits::Tally tally(limits);
    // Each fills its own quota, together 3,932,160 bytes, which is exactly the total allowed.
    for (const char* computer : {"A", "B", "C", "D"}) {
        ASSERT_EQ(
            tally.admit(QStringLiteral("QM.mirror.v1.") + QLatin1StringView(computer), 983040),
            std::nullopt);
    }
    // E has used nothing of its own quota, so the reason must be the total.
    EXPECT_EQ(tally.admit(QStringLiteral("QM.mirror.v1.E"), 1), PassOver::PastTotal);
}

TEST(CloudEntryLimitsTest, AllOtherComputersTogetherKeepFourQuotasOfKeys)
{
    // Without rules no key names a computer, so 4096 entries, four times 1024, pass without
    // meeting the bound for one computer.
    const CloudEntryLimits limits;
    CloudEntryLimits::Tally tally(limits);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(tally.admit(QStringLiteral("k%1").arg(i), 1), std::nullopt);
    }
    EXPECT_EQ(tally.admit(QStringLiteral("one.more"), 1), PassOver::PastTotal);
}

TEST(CloudEntryLimitsTest, TheSummaryCountsEachReason)
{
    const QMap<QString, PassOver> passed = {{QStringLiteral("a"), PassOver::OverSize},
                                            {QStringLiteral("b"), PassOver::Unread},
                                            {QStringLiteral("c"), PassOver::OverSize},
                                            {QStringLiteral("d"), PassOver::PastTotal}};
    // The reasons come in a fixed order, not that of the keys, and one that did not occur, here
    // PastComputer, is left out.
    EXPECT_EQ(CloudEntryLimits::summary(passed),
              QStringLiteral("2 larger than their kind may be, 1 past what is kept of other "
                             "computers, 1 that nothing reads"));
}

} // namespace
} // namespace quillmere::system
