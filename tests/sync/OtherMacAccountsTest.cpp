#include "sync/OtherMacAccounts.h"

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

struct AgeCase {
    double seconds;
    const char* text;
};

class AgeTextTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(AgeTextTest, WritesTheAge)
{
    EXPECT_EQ(OtherMacAccounts::ageText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Ages, AgeTextTest,
                         ::testing::Values(AgeCase{-5, "just now"}, AgeCase{59, "just now"},
                                           AgeCase{60, "1m ago"}, AgeCase{3599, "59m ago"},
                                           AgeCase{3600, "1h ago"}, AgeCase{172799, "47h ago"},
                                           AgeCase{172800, "2d ago"}));

OtherMacAccounts::Account remote(const QString& id)
{
    OtherMacAccounts::Account account;
    account.id = id;
    account.tool.toolID = QStringLiteral("claude");
    return account;
}

TEST(AssignLabelsTest, NumbersPastTheHighestLocalIndexAndSkipsTakenLabels)
{
    const QList<OtherMacAccounts::Account> accounts = {remote(QStringLiteral("remote:a")),
                                                       remote(QStringLiteral("remote:b"))};
    const auto labels = OtherMacAccounts::remoteLabels(
        accounts, QStringLiteral("CL"), 2, {QStringLiteral("CL1"), QStringLiteral("CL2")},
        {{QStringLiteral("remote:a"), QStringLiteral("CL3")}}, {});
    EXPECT_EQ(labels.value(QStringLiteral("remote:a")), QStringLiteral("CL3"));
    EXPECT_EQ(labels.value(QStringLiteral("remote:b")), QStringLiteral("CL4"));
}

TEST(AssignLabelsTest, TakenLabelsCompareWithoutCase)
{
    const auto labels = OtherMacAccounts::remoteLabels(
        {remote(QStringLiteral("remote:b"))}, QStringLiteral("CL"), 2, {QStringLiteral("cl4")},
        {{QStringLiteral("remote:a"), QStringLiteral("CL3")}}, {});
    EXPECT_EQ(labels.value(QStringLiteral("remote:b")), QStringLiteral("CL5"));
}

TEST(AssignLabelsTest, AGoneSightingKeepsItsNumberUsedUp)
{
    const auto labels = OtherMacAccounts::remoteLabels(
        {remote(QStringLiteral("remote:b"))}, QStringLiteral("CX"), 0, {}, {},
        {QStringLiteral("remote:gone"), QStringLiteral("remote:b")});
    EXPECT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.value(QStringLiteral("remote:b")), QStringLiteral("CX2"));
}

TEST(OtherMacLimitTest, PicksTheWindowThenSessionThenWeeklyThenFirst)
{
    OtherMacAccounts::Limit other;
    other.id = QStringLiteral("requests");
    OtherMacAccounts::Limit weekly;
    weekly.id = QStringLiteral("weekly");
    OtherMacAccounts::Limit opus;
    opus.id = QStringLiteral("opus");
    EXPECT_EQ(OtherMacAccounts::Account::limit({other, weekly, opus}, 3)->id, opus.id);
    EXPECT_EQ(OtherMacAccounts::Account::limit({other, weekly}, 3)->id, weekly.id);
    EXPECT_EQ(OtherMacAccounts::Account::limit({other}, 0)->id, other.id);
    EXPECT_FALSE(OtherMacAccounts::Account::limit({}, 0));
}

TEST(OtherMacLimitTest, PassedResetMarksTheRowReset)
{
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    OtherMacAccounts::Account account = remote(QStringLiteral("remote:a"));
    OtherMacAccounts::Limit passed;
    passed.id = QStringLiteral("session");
    passed.resetAt = now - 1;
    OtherMacAccounts::Limit ahead = passed;
    ahead.id = QStringLiteral("weekly");
    ahead.resetAt = now + 1;
    account.cards = {passed, ahead};
    const auto rows = OtherMacAccounts::Account::limits(account, std::nullopt, now);
    EXPECT_TRUE(rows[0].isReset);
    EXPECT_FALSE(rows[1].isReset);
}

TEST(OtherMacDangerTest, ClampsSharedLevels)
{
    EXPECT_EQ(OtherMacAccounts::dangerLevel(-2), core::MenuBarDangerLevel::Idle);
    EXPECT_EQ(OtherMacAccounts::dangerLevel(1), core::MenuBarDangerLevel::Normal);
    EXPECT_EQ(OtherMacAccounts::dangerLevel(2), core::MenuBarDangerLevel::Caution);
    EXPECT_EQ(OtherMacAccounts::dangerLevel(7), core::MenuBarDangerLevel::Alert);
}

} // namespace
} // namespace quillmere::sync
