#include "base/Digest128.h"

#include "base/Digits.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillmere::base {
namespace {

// Writes a digest's bytes as the reference does: each word little-endian, `first` first.
void writeBytes(const Digest128& digest, uchar* out)
{
    for (int at = 0; at < 8; ++at) {
        out[at] = static_cast<uchar>(digest.first >> (8 * at));
        out[8 + at] = static_cast<uchar>(digest.second >> (8 * at));
    }
}

// The algorithm's own check: the keys {}, {0}, {0, 1}, ... {0, ..., 254}, each hashed with seed
// 256 minus its length, their digests hashed together with seed 0; the first four bytes of that,
// read little-endian, are the published verification value of MurmurHash3 x64_128.
TEST(Digest128Test, MurmurHash3GivesThePublishedVerificationValue)
{
    std::array<uchar, 256> key{};
    std::array<uchar, 16 * 256> digests{};
    for (int length = 0; length < 256; ++length) {
        key[static_cast<std::size_t>(length)] = static_cast<uchar>(length);
        const Digest128 digest = murmurHash3x64_128(QByteArrayView(key.data(), length),
                                                    static_cast<quint32>(256 - length));
        writeBytes(digest, digests.data() + 16 * length);
    }
    std::array<uchar, 16> final{};
    writeBytes(murmurHash3x64_128(QByteArrayView(digests.data(), qsizetype(digests.size()))),
               final.data());
    const quint32 verification = quint32(final[0]) | quint32(final[1]) << 8 |
                                 quint32(final[2]) << 16 | quint32(final[3]) << 24;

    EXPECT_EQ(verification, 0x6384BA69u);
}

TEST(Digest128Test, MurmurHash3OfKnownTexts)
{
    EXPECT_EQ(murmurHash3x64_128(QByteArrayView()), (Digest128{0, 0}));
    const Digest128 fox = murmurHash3x64_128("The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(fox, (Digest128{0xe34bbc7bbc071b6c, 0x7a433ca9c49a9347}));
    EXPECT_EQ(fox.toHex(), QByteArray("6c1b07bc7bbc4be347939ac4a93c437a"));
}

TEST(Digest128Test, HexRoundTripsAndRefusesAnyOtherForm)
{
    const Digest128 digest{0x0123456789abcdef, 0xfedcba9876543210};
    EXPECT_EQ(digest.toHex(), QByteArray("efcdab89674523011032547698badcfe"));
    EXPECT_EQ(Digest128::fromHex(digest.toHex()), digest);
    EXPECT_EQ(Digest128::fromHex(QString::fromLatin1(digest.toHex())), digest);
    EXPECT_EQ(Digest128::fromHex(QByteArrayView("00000000000000000000000000000000")),
              (Digest128{0, 0}));
    // A wide character whose low byte is a digit is no digit.
    QString wide = QString::fromLatin1(digest.toHex());
    wide[5] = QChar(0x0130);
    EXPECT_EQ(Digest128::fromHex(wide), std::nullopt);

    for (const char* malformed :
         {"", "0123456789abcdeffedcba987654321", "0123456789abcdeffedcba98765432100",
          "0123456789ABCDEFFEDCBA9876543210", "0123456789abcdeffedcba987654321g",
          " 123456789abcdeffedcba9876543210"}) {
        EXPECT_EQ(Digest128::fromHex(QByteArrayView(malformed)), std::nullopt) << malformed;
        EXPECT_EQ(Digest128::fromHex(QString::fromLatin1(malformed)), std::nullopt) << malformed;
    }
}

TEST(LowerHexBytesTest, ReadsEachDigitIntoItsHalfOfItsByte)
{
    quint64 bytes = 1;
    ASSERT_TRUE(lowerHexBytes("0123456789abcdef", bytes));
    EXPECT_EQ(bytes, 0xefcdab8967452301u);
    ASSERT_TRUE(lowerHexBytes("fedcba9876543210", bytes));
    EXPECT_EQ(bytes, 0x1032547698badcfeu);
    ASSERT_TRUE(lowerHexBytes("ffffffffffffffff", bytes));
    EXPECT_EQ(bytes, ~quint64(0));

    // Every digit at every place: the first of a pair is its byte's high half.
    const std::string digits = "0123456789abcdef";
    for (int place = 0; place < 16; ++place) {
        for (int value = 0; value < 16; ++value) {
            std::string text(16, '0');
            text[static_cast<std::size_t>(place)] = digits[static_cast<std::size_t>(value)];
            const int shift = 8 * (place / 2) + (place % 2 == 0 ? 4 : 0);
            ASSERT_TRUE(lowerHexBytes(text.data(), bytes)) << text;
            EXPECT_EQ(bytes, quint64(value) << shift) << text;
        }
    }
}

TEST(LowerHexBytesTest, RefusesAnyOtherCharacterAtAnyPlace)
{
    // The bytes just outside each range, capitals, and bytes whose low seven bits are a digit.
    for (const char other : {'/', ':', '`', 'g', 'A', 'F', 'G', ' ', '\0', '\x7f', '\x80', '\xb0',
                             '\xb9', '\xe1', '\xe6', '\xff'}) {
        for (int place = 0; place < 16; ++place) {
            std::string text = "0123456789abcdef";
            text[static_cast<std::size_t>(place)] = other;
            quint64 bytes = 0;
            EXPECT_FALSE(lowerHexBytes(text.data(), bytes))
                << "byte " << int(static_cast<unsigned char>(other)) << " at " << place;
        }
    }
}

} // namespace
} // namespace quillmere::base
