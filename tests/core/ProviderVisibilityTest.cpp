/*
 * Checks the sentence that names the tools not set up on a computer, with one table row per length
 * of list. The place is passed in by the caller, so the test supplies "this computer" itself.
 */
#include "core/ProviderVisibility.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::core::visibility {
namespace {

struct SentenceCase {
    const char* name;
    QStringList names;
    const char* expected;
};

// The verb turns plural from two names on. Three names are still written out, while five show two
// and a count: 5 - 2 = 3 more.
const SentenceCase kSentenceCases[] = {
    {"None", {}, ""},
    {"One", {"Kimi"}, "Kimi isn't set up on this computer."},
    {"Two", {"Kimi", "Qwen"}, "Kimi and Qwen aren't set up on this computer."},
    {"Three", {"Kimi", "Qwen", "Venice"}, "Kimi, Qwen and Venice aren't set up on this computer."},
    {"Five",
     {"Kimi", "Qwen", "Venice", "Devin", "Grok"},
     "Kimi, Qwen and 3 more aren't set up on this computer."},
};

class NotSetUpSentenceTest : public ::quillmere::testing::TableTest<SentenceCase> {};

TABLE_TEST_P(NotSetUpSentenceTest, NamesTheToolsBriefly)
{
    EXPECT_EQ(notSetUpSentence(GetParam().names, QStringLiteral("this computer")),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, NotSetUpSentenceTest, kSentenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::core::visibility
