#include "base/Characters.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

struct CharactersCase {
    const char* name;
    const char* text;
    qsizetype count;
    qsizetype take;    // asked of leftCharacters()
    const char* taken; // what it gives
};

const CharactersCase kCharactersCases[] = {
    {"Empty", "", 0, 2, ""},
    {"Ascii", "abc", 3, 2, "ab"},
    {"ShorterThanAsked", "a", 1, 2, "a"},
    {"NoneAsked", "abc", 3, 0, ""},
    {"NegativeAsksNone", "abc", 3, -1, ""},
    {"ExactlyAll", "abc", 3, 3, "abc"},
    {"MoreThanThere", "abc", 3, 9, "abc"},
    // U+1F600, one character in two UTF-16 units.
    {"EmojiIsOne", "\xf0\x9f\x98\x80x", 2, 2, "\xf0\x9f\x98\x80x"},
    {"EmojiKeptWhole", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 2, 1, "\xf0\x9f\x98\x80"},
    // "e" and a combining acute accent.
    {"AccentJoinsItsLetter", "e\xcc\x81z!", 3, 2, "e\xcc\x81z"},
    {"AccentKeptWithLetter", "e\xcc\x81z", 2, 1, "e\xcc\x81"},
    // The flag of France: two regional indicators.
    {"FlagIsOne",
     "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"
     "ab",
     3, 2,
     "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"
     "a"},
    // A family of three joined by zero-width joiners is one character.
    {"JoinedEmojiIsOne",
     "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
     "!",
     2, 1, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
    // A line break written as CR LF is one character.
    {"CrLfIsOne", "a\r\nb", 3, 2, "a\r\n"},
};

class CharactersTest : public ::quillmere::testing::TableTest<CharactersCase> {};

TABLE_TEST_P(CharactersTest, CountsAndCutsWholeCharacters)
{
    const CharactersCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(characterCount(text), c.count);
    EXPECT_EQ(characters(text).size(), c.count);
    EXPECT_EQ(characters(text).join(QString()), text);
    EXPECT_EQ(leftCharacters(text, c.take), QString::fromUtf8(c.taken));
}

INSTANTIATE_TABLE(Cases, CharactersTest, kCharactersCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
