/*
 * Checks the rules that decide which sync-folder keys are read, how large a value may be and how
 * entries share a quota. A table covers single keys, and a Tally covers the running total per
 * computer.
 */
#include "sync/SyncFolderReading.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

using PassOver = system::CloudEntryLimits::PassOver;

struct ReadCase {
    const char* name;
    const char* key;
    qint64 valueBytes; // 0: not read
};

// Setting names are matched whole, so one extra letter in "QM.appearanceModeX" makes it unread.
const ReadCase kReadCases[] = {
    {"MirrorEnvelope", "QM.mirror.v1.8F2C", 262144},
    {"ReaderStamp", "QM.mirror.reader.v1.8F2C", 65536},
    {"Snapshot", "QM.snapshot.claude.8F2C", 65536},
    {"ClaudeTokens", "QM.claude-tokens.v1.8F2C", 49152},
    {"DailyHistory", "QM.daily-history.v1.8F2C", 131072},
    {"Cooldown", "QM.coord.cooldownUntil.8F2C", 65536},
    {"PhoneCheckIn", "QM.coord.phoneSeenAt", 65536},
    {"PhoneTokenRequest", "QM.directfetch.req.claude", 0},
    {"SyncedSetting", "QM.appearanceMode", 65536},
    {"PopoverLayout", "QM.popoverCards.claude", 65536},
    {"UnsyncedSetting", "QM.fallbackMachineId", 0},
    {"SettingLookalike", "QM.appearanceModeX", 0},
    {"UnknownKind", "QM.junk.v1.8F2C", 0},
};

class SyncFolderReadingTest : public ::quillmere::testing::TableTest<ReadCase> {};

TABLE_TEST_P(SyncFolderReadingTest, ReadsWhatTheServicesReadWithinTheirLimits)
{
    const ReadCase& c = GetParam();
    const system::CloudEntryLimits limits(syncFolderReadingRules());
    const QString key = QString::fromLatin1(c.key);
    // One number covers both answers: 0 expects the key to be refused, and then no size is asked
    // for.
    EXPECT_EQ(limits.reads(key), c.valueBytes > 0);
    if (c.valueBytes > 0) {
        EXPECT_EQ(limits.maximumValueBytes(key), c.valueBytes);
    }
}

INSTANTIATE_TABLE(Cases, SyncFolderReadingTest, kReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The per-computer kinds end in the writer's id: one computer's mirror envelope and snapshot
// share its quota; the phone's check-in belongs to no computer.
TEST(SyncFolderReadingComputerTest, PerComputerKindsShareTheirComputersQuota)
{
    const system::CloudEntryLimits limits(syncFolderReadingRules());
    system::CloudEntryLimits::Tally tally(limits);
    // 983000 bytes fit but leave too little room for 100 more from 8F2C. The same 100 bytes under
    // 77AB are admitted, so it is the computer's share that ran out, not a total. The tally
    // doesn't apply the value limit of 262144 to this envelope.
    EXPECT_EQ(tally.admit(QStringLiteral("QM.mirror.v1.8F2C"), 983000), std::nullopt);
    EXPECT_EQ(tally.admit(QStringLiteral("QM.snapshot.claude.8F2C"), 100), PassOver::PastComputer);
    EXPECT_EQ(tally.admit(QStringLiteral("QM.snapshot.claude.77AB"), 100), std::nullopt);
    EXPECT_EQ(tally.admit(QStringLiteral("QM.coord.phoneSeenAt"), 100), std::nullopt);
}

} // namespace
} // namespace quillmere::sync
