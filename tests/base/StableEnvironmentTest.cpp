#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace quillmere::testing {
namespace {

// The entries of `array` as pointers, so a later look can tell whether the array changed.
std::vector<char*> entriesOf(char** array)
{
    std::vector<char*> entries;
    for (char** entry = array; *entry != nullptr; ++entry) {
        entries.push_back(*entry);
    }
    return entries;
}

// Stands for a thread that took the variable array just before a test changed a variable: the
// array it walks, and every entry in it, must stay as they were.
TEST(StableEnvironmentTest, ChangesLeaveTheArrayAReaderHoldsIntact)
{
    const QByteArray home = qgetenv("HOME");
    // The program's first array is never freed by anyone: hold one a change made.
    ASSERT_TRUE(qputenv("QM_STABLE_ENVIRONMENT_FIRST", "1"));
    char** held = environ;
    const std::vector<char*> before = entriesOf(held);
    for (int round = 0; round < 50; ++round) {
        // A variable added grows the array: the C library's own setenv moves it then.
        ASSERT_TRUE(qputenv("QM_STABLE_ENVIRONMENT_ADDED", QByteArray::number(round)));
        ASSERT_TRUE(qputenv("HOME", QByteArray::number(round)));
        ASSERT_TRUE(qunsetenv("QM_STABLE_ENVIRONMENT_ADDED"));
    }
    ASSERT_TRUE(qputenv("HOME", home));
    ASSERT_TRUE(qunsetenv("QM_STABLE_ENVIRONMENT_FIRST"));
    EXPECT_EQ(entriesOf(held), before);
    EXPECT_NE(environ, held);
    for (char* entry : before) {
        EXPECT_NE(std::strchr(entry, '='), nullptr); // still readable "NAME=value" text
    }
}

TEST(StableEnvironmentTest, SetsReplacesAndRemovesVariables)
{
    ASSERT_EQ(::setenv("QM_STABLE_ENVIRONMENT", "one", 1), 0);
    EXPECT_STREQ(std::getenv("QM_STABLE_ENVIRONMENT"), "one");
    ASSERT_EQ(::setenv("QM_STABLE_ENVIRONMENT", "two", 0), 0); // kept: no overwrite asked
    EXPECT_STREQ(std::getenv("QM_STABLE_ENVIRONMENT"), "one");
    ASSERT_EQ(::setenv("QM_STABLE_ENVIRONMENT", "three", 1), 0);
    EXPECT_STREQ(std::getenv("QM_STABLE_ENVIRONMENT"), "three");
    ASSERT_EQ(::unsetenv("QM_STABLE_ENVIRONMENT"), 0);
    EXPECT_EQ(std::getenv("QM_STABLE_ENVIRONMENT"), nullptr);
    EXPECT_EQ(::unsetenv("QM_STABLE_ENVIRONMENT"), 0); // absent already
    EXPECT_EQ(::setenv("QM=BAD", "x", 1), -1);
    EXPECT_EQ(::setenv("", "x", 1), -1);
    EXPECT_EQ(::unsetenv("QM=BAD"), -1);
}

} // namespace
} // namespace quillmere::testing
