/*
 * Checks a key that stands for a text and holds it in one of two ways: exactly sixteen lower-case
 * hex digits as a 64-bit value, and other texts, the empty one included, as texts. Whichever way
 * is used, the key must give back its text unchanged, and compare, sort, hash and be written to
 * JSON as that text would. Two tables cover the two kinds, and the single tests cover what mixes
 * them, such as sorting, hashed sets and rebuilding a key from its word and kind.
 */
#include "insights/TemplateKey.h"

#include "base/JsonTextWriter.h"
#include "support/TableTest.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

struct HexCase {
    const char* name;
    QString text;
    // The digits read as one big-endian number, the first digit being the highest.
    quint64 value;
};

const HexCase kHexCases[] = {
    {"Zero", QStringLiteral("0000000000000000"), 0},
    {"AllDigits", QStringLiteral("0123456789abcdef"), 0x0123456789abcdefULL},
    {"Largest", QStringLiteral("ffffffffffffffff"), ~0ULL},
};

class TemplateKeyHexTest : public ::quillmere::testing::TableTest<HexCase> {};

TABLE_TEST_P(TemplateKeyHexTest, SixteenLowerCaseHexDigitsAreHeldAsTheirValue)
{
    const HexCase& c = GetParam();
    const TemplateKey key(c.text);
    EXPECT_EQ(key.word(), c.value);
    EXPECT_EQ(key, TemplateKey::fromValue(c.value));
    EXPECT_EQ(TemplateKey::fromUtf8(c.text.toStdString()).word(), c.value);
    EXPECT_EQ(key.toString(), c.text);
    // The view is given this room by the caller, which keeps it until the comparison is done.
    TemplateKey::Digits digits;
    EXPECT_EQ(key.view(digits), c.text);
    // Sixteen characters with no terminating zero, so the length has to be passed along.
    const std::array<char, 16> ascii = key.asciiDigits();
    EXPECT_EQ(QLatin1StringView(ascii.data(), 16), c.text);
    EXPECT_FALSE(key.isEmpty());
}

// A key's JSON text, as a value and as a member's key, is its text's, whether it is held as
// hex digits or as a text.
TEST(TemplateKeyTest, KeysAreWrittenAsTheirTexts)
{
    // The quote and the backslash need escapes in JSON, so this text shows that a key's own
    // writing escapes as the writer does for plain strings.
    for (const QString& text :
         {QStringLiteral("0123456789abcdef"), QStringLiteral("00ff00ff00ff00ff"), QString(),
          QStringLiteral("headless"), QStringLiteral("q\"\\\u00e9")}) {
        const TemplateKey key(text);
        base::json::JsonTextWriter written;
        written.beginObject();
        // Name before value, as the writer expects within an object; the same text takes both
        // places.
        writeKeyName(written, key);
        writeKeyText(written, key);
        written.endObject();
        base::json::JsonTextWriter expected;
        expected.beginObject();
        expected.key(QStringView(text));
        expected.string(QStringView(text));
        expected.endObject();
        EXPECT_EQ(written.take(), expected.take()) << text.toStdString();
    }
}

INSTANTIATE_TABLE(Cases, TemplateKeyHexTest, kHexCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct TextCase {
    const char* name;
    QString text;
};

// The first five each miss the hex form in one way: capitals, one capital, 15 digits, 17 digits
// and a "g". Taking any of them for a number would lose its spelling. The text with a zero unit is
// given its length, as it would otherwise end at the zero.
const TextCase kTextCases[] = {
    {"UpperCaseHex", QStringLiteral("0123456789ABCDEF")},
    {"MixedCaseHex", QStringLiteral("0123456789abcdeF")},
    {"ShortHex", QStringLiteral("0123456789abcde")},
    {"LongHex", QStringLiteral("0123456789abcdef0")},
    {"NotHex", QStringLiteral("0123456789abcdeg")},
    {"Word", QStringLiteral("headless")},
    {"NonAscii", QStringLiteral("cl\u00e9 \U0001F600")},
    {"ZeroUnits", QStringView(u"a\0b", 3).toString()},
    {"LoneSurrogate", QString(QChar(0xD800))},
};

class TemplateKeyTextTest : public ::quillmere::testing::TableTest<TextCase> {};

TABLE_TEST_P(TemplateKeyTextTest, OtherTextsAreKeptExactly)
{
    const QString& text = GetParam().text;
    const TemplateKey key(text);
    EXPECT_EQ(key.toString(), text);
    TemplateKey::Digits digits;
    EXPECT_EQ(key.view(digits), text);
    EXPECT_FALSE(key.isEmpty());
    // A copy of the text made apart gives the same kept key.
    const QString copy(text.constData(), text.size());
    // The copy has its own buffer, so equality can't come from both sharing one string.
    EXPECT_EQ(TemplateKey(copy), key);
    // Read from UTF-8 too, where UTF-8 spells the text (a lone surrogate it does not).
    const std::string utf8 = text.toStdString();
    if (QString::fromStdString(utf8) == text) {
        EXPECT_EQ(TemplateKey::fromUtf8(utf8), key);
    }
    // Equal keys must hash alike, or a table would miss a key made from another copy of its text.
    EXPECT_EQ(qHash(TemplateKey(copy)), qHash(key));
    EXPECT_EQ(tableHash(TemplateKey(copy)), tableHash(key));
    // This matters most for the upper-case row: the same number in capitals is a different text
    // and so a different key.
    EXPECT_NE(key, TemplateKey(QStringLiteral("0123456789abcdef")));
    EXPECT_NE(key, TemplateKey());
}

INSTANTIATE_TABLE(Cases, TemplateKeyTextTest, kTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TemplateKeyTest, TheEmptyTextIsTheDefaultKey)
{
    const TemplateKey empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.toString().isEmpty());
    EXPECT_EQ(TemplateKey(QString()), empty);
    EXPECT_EQ(TemplateKey(QStringLiteral("")), empty);
    EXPECT_EQ(qHash(TemplateKey(QString())), qHash(empty));
    // The value 0 has the text of sixteen zeros, which is not the empty text.
    EXPECT_NE(empty, TemplateKey::fromValue(0));
}

TEST(TemplateKeyTest, KeysSortAsTheirTextsDoCodeUnitByCodeUnit)
{
    // Hex keys and text keys stand side by side here, with prefixes of each other and both cases
    // of "A", so the order has to hold across the two kinds. The emoji begins with a surrogate,
    // 0xD83D, and so sorts before U+FFFF, though its code point is higher.
    const QStringList texts{QString(),
                            QStringLiteral("0"),
                            QStringLiteral("0000000000000000"),
                            QStringLiteral("00000000000000000"),
                            QStringLiteral("0fffffffffffffff"),
                            QStringLiteral("9fffffffffffffff"),
                            QStringLiteral("A000000000000000"),
                            QStringLiteral("a000000000000000"),
                            QStringLiteral("a00000000000000"),
                            QStringLiteral("f000000000000000"),
                            QStringLiteral("headless"),
                            QStringLiteral("\u00e9"),
                            QStringLiteral("\U0001F600"),
                            QStringLiteral("\uFFFF")};
    std::vector<TemplateKey> keys(texts.cbegin(), texts.cend());
    // Reversed first, so that the sort has work to do on a list written nearly in order.
    std::reverse(keys.begin(), keys.end());
    std::sort(keys.begin(), keys.end());
    QStringList sorted = texts;
    const auto units = [](QStringView text) {
        return std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size()));
    };
    // The expected order comes from the plain code units, independent of how keys compare.
    std::sort(sorted.begin(), sorted.end(),
              [&units](const QString& a, const QString& b) { return units(a) < units(b); });
    QStringList keyTexts;
    for (const TemplateKey& key : keys) {
        keyTexts.append(key.toString());
    }
    EXPECT_EQ(keyTexts, sorted);
}

TEST(TemplateKeyTest, HashedTablesFindKeysOfEveryKind)
{
    const QSet<TemplateKey> keys{TemplateKey(), TemplateKey(QStringLiteral("0123456789abcdef")),
                                 TemplateKey(QStringLiteral("0123456789ABCDEF"))};
    // The empty key and the two spellings of one number stay three entries.
    EXPECT_EQ(keys.size(), 3);
    EXPECT_TRUE(keys.contains(TemplateKey::fromValue(0x0123456789abcdefULL)));
    EXPECT_TRUE(keys.contains(TemplateKey(QStringLiteral("0123456789ABCDEF"))));
    EXPECT_TRUE(keys.contains(TemplateKey(QString())));
    EXPECT_FALSE(keys.contains(TemplateKey(QStringLiteral("0123456789abcdee"))));
}

TEST(TemplateKeyTest, ThreadsKeepingTheSameTextGetTheSameKey)
{
    constexpr int kThreads = 4;
    // Sized before the threads start, so each writes only its own element and the vector never
    // moves under them.
    std::vector<TemplateKey> made(kThreads);
    std::vector<std::thread> threads;
    for (int at = 0; at < kThreads; ++at) {
        threads.emplace_back([&made, at] {
            for (int round = 0; round < 200; ++round) {
                // The texts repeat every seven rounds, so the threads keep asking for the same
                // ones at the same time. The last round is 199, and 199 % 7 is 3, the text
                // compared with below.
                made[static_cast<std::size_t>(at)] =
                    TemplateKey(QStringLiteral("shared by threads ") + QString::number(round % 7));
            }
        });
    }
    for (std::thread& thread : threads) {
        // The keys may be read only after all the threads have ended.
        thread.join();
    }
    for (const TemplateKey& key : made) {
        EXPECT_EQ(key, TemplateKey(QStringLiteral("shared by threads 3")));
    }
}

TEST(TemplateKeyTest, AKeyIsMadeAgainFromItsWordAndKind)
{
    for (const TemplateKey& key :
         {TemplateKey(), TemplateKey(QStringLiteral("0000000000000000")),
          TemplateKey(QStringLiteral("0123456789abcdef")), TemplateKey(QStringLiteral("headless")),
          TemplateKey(QStringLiteral("0123456789ABCDEF"))}) {
        // The word alone doesn't say whether it is a number or stands for a text, so the kind goes
        // with it.
        const TemplateKey again = TemplateKey::fromWord(key.word(), key.isText());
        EXPECT_EQ(again, key) << key.toString().toStdString();
        EXPECT_EQ(again.toString(), key.toString());
    }
    EXPECT_FALSE(TemplateKey(QStringLiteral("0123456789abcdef")).isText());
    EXPECT_TRUE(TemplateKey(QStringLiteral("headless")).isText());
    // The empty key counts as a text, not as a number.
    EXPECT_TRUE(TemplateKey().isText());
}

TEST(TemplateKeyTest, NoneStandsApartFromEveryKey)
{
    const OptionalTemplateKey none;
    EXPECT_FALSE(none.has_value());
    // Having no key differs both from the empty key and from the key of value 0, so neither may
    // serve as the mark for none.
    EXPECT_NE(none, OptionalTemplateKey(TemplateKey()));
    EXPECT_NE(none, OptionalTemplateKey(TemplateKey::fromValue(0)));
    const OptionalTemplateKey empty = TemplateKey();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

} // namespace
} // namespace quillmere::insights::ClaudeAutomation
