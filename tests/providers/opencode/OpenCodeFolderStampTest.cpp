#include "providers/opencode/OpenCodeFolderStamp.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

namespace quillmere::providers::opencode {
namespace {

constexpr time_t kStampLookedAt = 1774008000;

struct stat stampStatus(time_t changed, long changedNanoseconds = 0)
{
    struct stat status {};
    status.st_dev = 2049;
    status.st_ino = 77;
    status.st_ctim = {changed, changedNanoseconds};
    status.st_mtim = {changed - 3600, 250};
    return status;
}

struct VouchCase {
    const char* name;
    time_t changed;
    long changedNanoseconds;
    bool vouches;
};

// The quiet time is 5 s, counted in whole seconds to be safe: the look is at .9 of its second.
const VouchCase kVouchCases[] = {
    {"LongAgo", kStampLookedAt - 3600, 0, true},
    {"SixSecondsBefore", kStampLookedAt - 6, 0, true},
    {"FiveSecondsBefore", kStampLookedAt - 5, 0, false},
    {"SixSecondsBeforeToTheLastNanosecond", kStampLookedAt - 6, 999'999'999, true},
    {"UnderFiveSecondsBefore", kStampLookedAt - 5, 999'999'999, false},
    {"SameSecond", kStampLookedAt, 0, false},
    {"AfterTheLook", kStampLookedAt + 60, 0, false},
};

class OpenCodeFolderVouchTest : public ::quillmere::testing::TableTest<VouchCase> {};

TABLE_TEST_P(OpenCodeFolderVouchTest, OnlyAQuietFolderVouchesForItsListing)
{
    const VouchCase& c = GetParam();
    const timespec lookedAt{kStampLookedAt, 900'000'000};
    const std::optional<OpenCodeFolderStamp> stamp =
        OpenCodeFolderStamp::vouching(stampStatus(c.changed, c.changedNanoseconds), lookedAt);
    EXPECT_EQ(stamp.has_value(), c.vouches);
    if (stamp) {
        EXPECT_EQ(*stamp, OpenCodeFolderStamp::of(stampStatus(c.changed, c.changedNanoseconds)));
    }
}

INSTANTIATE_TABLE(Cases, OpenCodeFolderVouchTest, kVouchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OpenCodeFolderStampTest, EveryPartOfTheLookCounts)
{
    const struct stat base = stampStatus(kStampLookedAt - 3600);
    const OpenCodeFolderStamp stamp = OpenCodeFolderStamp::of(base);
    EXPECT_EQ(stamp, (OpenCodeFolderStamp{2049, 77, kStampLookedAt - 3600, 0, kStampLookedAt - 7200,
                                          250}));
    struct stat other = base;
    other.st_ctim.tv_nsec = 1; // an entry added in the same second
    EXPECT_NE(OpenCodeFolderStamp::of(other), stamp);
    other = base;
    other.st_mtim.tv_sec += 1;
    EXPECT_NE(OpenCodeFolderStamp::of(other), stamp);
    other = base;
    other.st_ino = 78; // another folder put in its place
    EXPECT_NE(OpenCodeFolderStamp::of(other), stamp);
    other = base;
    other.st_dev = 2050; // another file system mounted there
    EXPECT_NE(OpenCodeFolderStamp::of(other), stamp);
}

} // namespace
} // namespace quillmere::providers::opencode
