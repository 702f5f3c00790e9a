#include "base/Characters.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

struct CharactersCase {
    const char* name;
    const char* text;
    qsizetype count;
    const char* firstTwo; // leftCharacters(text, 2)
};

const CharactersCase kCharactersCases[] = {
    {"Empty", "", 0, ""},
    {"Ascii", "abc", 3, "ab"},
    {"ShorterThanAsked", "a", 1, "a"},
    // U+1F600, one character in two UTF-16 units.
    {"EmojiIsOne", "\xf0\x9f\x98\x80x", 2, "\xf0\x9f\x98\x80x"},
    // "e" and a combining acute accent.
    {"AccentJoinsItsLetter", "e\xcc\x81z!", 3, "e\xcc\x81z"},
    // The flag of France: two regional indicators.
    {"FlagIsOne",
     "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"
     "ab",
     3,
     "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"
     "a"},
};

class CharactersTest : public ::quillmere::testing::TableTest<CharactersCase> {};

TABLE_TEST_P(CharactersTest, CountsAndCutsWholeCharacters)
{
    const CharactersCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(characterCount(text), c.count);
    EXPECT_EQ(characters(text).size(), c.count);
    EXPECT_EQ(characters(text).join(QString()), text);
    EXPECT_EQ(leftCharacters(text, 2), QString::fromUtf8(c.firstTwo));
}

INSTANTIATE_TABLE(Cases, CharactersTest, kCharactersCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
