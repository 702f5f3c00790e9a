#include "providers/common/CookieHeader.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers {
namespace {

struct CookieSplitCase {
    const char* name;
    const char* header;
    CookiePairs expected;
};

CookiePairs cookiePairs(std::initializer_list<std::pair<const char*, const char*>> list)
{
    CookiePairs pairs;
    for (const auto& [name, value] : list) {
        pairs.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    return pairs;
}

const CookieSplitCase kCookieSplitCases[] = {
    {"Plain", "a=1; b=2", cookiePairs({{"a", "1"}, {"b", "2"}})},
    {"SplitsAtTheFirstEquals", "a=x=y", cookiePairs({{"a", "x=y"}})},
    {"SkipsNoEqualsAndNoName", "flag; =v; b=2", cookiePairs({{"b", "2"}})},
    {"EmptyPartsAndEmptyValue", ";;a=;;", cookiePairs({{"a", ""}})},
    {"SpacesAroundButInnerKept", "  a = one two ;\n b\t=2 ",
     cookiePairs({{"a", "one two"}, {"b", "2"}})},
    {"DuplicatesStay", "a=1; a=2", cookiePairs({{"a", "1"}, {"a", "2"}})},
    {"NothingDecoded", "a=%20\"q\"", cookiePairs({{"a", "%20\"q\""}})},
    {"Empty", "", {}},
};

class CookieSplitTest : public ::quillmere::testing::TableTest<CookieSplitCase> {};

TABLE_TEST_P(CookieSplitTest, SplitsThePairs)
{
    EXPECT_EQ(parseCookieHeader(QString::fromUtf8(GetParam().header)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CookieSplitTest, kCookieSplitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
