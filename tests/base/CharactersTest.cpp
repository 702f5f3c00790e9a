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

struct LeftCase {
    const char* name;
    const char* text;
    qsizetype count;
    const char* expected;
};

const LeftCase kLeftCases[] = {
    {"NoneAsked", "abc", 0, ""},
    {"NegativeAsksNone", "abc", -1, ""},
    {"EmptyText", "", 3, ""},
    {"ExactlyAll", "abc", 3, "abc"},
    {"MoreThanThere", "abc", 9, "abc"},
    {"OneShort", "abcd", 3, "abc"},
    // U+1F600 is two UTF-16 units: one character is both, never half.
    {"EmojiKeptWhole", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, "\xf0\x9f\x98\x80"},
    // "e" with a combining acute accent, then "z": the accent stays with its letter.
    {"AccentKeptWithLetter", "e\xcc\x81z", 1, "e\xcc\x81"},
    // A family of three joined by zero-width joiners is one character.
    {"JoinedEmojiIsOne",
     "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
     "!",
     1, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
    // A line break written as CR LF is one character.
    {"CrLfIsOne", "a\r\nb", 2, "a\r\n"},
};

class LeftCharactersTest : public ::quillmere::testing::TableTest<LeftCase> {};

TABLE_TEST_P(LeftCharactersTest, TakesWholeCharactersFromTheStart)
{
    const LeftCase& c = GetParam();
    EXPECT_EQ(leftCharacters(QString::fromUtf8(c.text), c.count), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, LeftCharactersTest, kLeftCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
