/*
 * Checks the crash-report sending rules without a network: how many sends are left in a day, how
 * the two history lists are trimmed, and when sending counts as on. The first two tests fill a
 * policy's lists directly and pass the time in, so no clock is involved. The table test writes one
 * preference value per case into a fresh file and asks the policy to read it.
 */
#include "services/CrashReportPolicy.h"

#include "base/Preferences.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::services {
namespace {

const base::Instant kPolicyNow = base::Instant::fromSecondsSince1970(1'800'000'000);

TEST(CrashReportPolicyTest, RemainingCountsOnlyTheLastDaysSends)
{
    CrashReportPolicy policy;
    EXPECT_EQ(policy.remaining(kPolicyNow), 5);
    // The window excludes its far edge: a send exactly 86400 seconds old has expired, the ones at
    // 86399 and 10 still count, so 5 - 2 = 3 remain.
    policy.sentAt = {kPolicyNow - 86400.0, kPolicyNow - 86399.0, kPolicyNow - 10.0};
    EXPECT_EQ(policy.remaining(kPolicyNow), 3);
    // Six sends exceed the allowance of five; the result must stop at 0 and not become -1.
    policy.sentAt = {kPolicyNow, kPolicyNow, kPolicyNow, kPolicyNow, kPolicyNow, kPolicyNow};
    EXPECT_EQ(policy.remaining(kPolicyNow), 0);
}

TEST(CrashReportPolicyTest, MarkSentTrimsBothLists)
{
    CrashReportPolicy policy;
    for (int i = 0; i < 100; ++i) {
        policy.sent.append(QStringLiteral("id%1").arg(i));
    }
    // With the new send there are seven times. The expected five newest leave out the expired
    // -90000 and also -50, which is still within the day.
    policy.sentAt = {kPolicyNow - 90000.0, kPolicyNow - 50.0, kPolicyNow - 40.0,
                     kPolicyNow - 30.0,    kPolicyNow - 20.0, kPolicyNow - 10.0};

    policy.markSent(QStringLiteral("new"), kPolicyNow);

    EXPECT_EQ(policy.sent.size(), 100);
    EXPECT_EQ(policy.sent.first(), QStringLiteral("id1"));
    EXPECT_EQ(policy.sent.last(), QStringLiteral("new"));
    EXPECT_EQ(policy.sentAt,
              (QList<base::Instant>{kPolicyNow - 40.0, kPolicyNow - 30.0, kPolicyNow - 20.0,
                                    kPolicyNow - 10.0, kPolicyNow}));
}

struct SendingCase {
    const char* name;
    std::function<void(base::Preferences&)> store;
    bool enabled;
};

// Sending is on unless the user turned it off: only a stored false stops it.
const SendingCase kSendingCases[] = {
    {"Absent", [](base::Preferences&) {}, true},
    {"StoredTrue", [](base::Preferences& p) { p.setBool(CrashReportPolicy::kEnabledKey, true); },
     true},
    {"StoredFalse", [](base::Preferences& p) { p.setBool(CrashReportPolicy::kEnabledKey, false); },
     false},
    {"NotABoolean",
     [](base::Preferences& p) {
         p.setString(CrashReportPolicy::kEnabledKey, QStringLiteral("no"));
     },
     true},
};

class CrashSendingTest : public ::quillmere::testing::TableTest<SendingCase> {};

TABLE_TEST_P(CrashSendingTest, IsOnUnlessTurnedOff)
{
    const SendingCase& c = GetParam();
    const QTemporaryDir dir;
    base::Preferences preferences(dir.filePath(QStringLiteral("preferences.json")));
    c.store(preferences);
    EXPECT_EQ(CrashReportPolicy::isSendingEnabled(preferences), c.enabled);
}

INSTANTIATE_TABLE(Cases, CrashSendingTest, kSendingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::services
