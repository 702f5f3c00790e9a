#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillmere::testing {
namespace {

struct WordCase {
    const char* name;
    int length;
};

const WordCase kWordCases[] = {{"one", 3}, {"three", 5}};

// The rows come before the tests here: registration must not depend on the order.
class TableTestOrderTest : public TableTest<WordCase> {};
INSTANTIATE_TABLE(Cases, TableTestOrderTest, kWordCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TABLE_TEST_P(TableTestOrderTest, SeesItsOwnRow)
{
    EXPECT_EQ(static_cast<int>(std::string(GetParam().name).size()), GetParam().length);
}

// A fixture that reads its row while it is being built, as GoogleTest allows.
class TableTestConstructorTest : public TableTest<int> {
protected:
    TableTestConstructorTest()
        : m_doubled(GetParam() * 2)
    {
    }
    int m_doubled;
};

const int kNumbers[] = {4, 7};

TABLE_TEST_P(TableTestConstructorTest, ReadsTheRowInItsConstructor)
{
    EXPECT_EQ(m_doubled, GetParam() * 2);
}

INSTANTIATE_TABLE(Numbers, TableTestConstructorTest, kNumbers);

std::vector<std::string> testNames(const char* suiteName)
{
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        if (std::string(suite.name()) != suiteName) {
            continue;
        }
        std::vector<std::string> names;
        for (int j = 0; j < suite.total_test_count(); ++j) {
            names.emplace_back(suite.GetTestInfo(j)->name());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    return {};
}

TEST(TableTestTest, NamesEachRowAsGoogleTestWould)
{
    EXPECT_EQ(testNames("Cases/TableTestOrderTest"),
              (std::vector<std::string>{"SeesItsOwnRow/one", "SeesItsOwnRow/three"}));
    // Without a namer a row is named by its index.
    EXPECT_EQ(testNames("Numbers/TableTestConstructorTest"),
              (std::vector<std::string>{"ReadsTheRowInItsConstructor/0",
                                        "ReadsTheRowInItsConstructor/1"}));
}

} // namespace
} // namespace quillmere::testing
