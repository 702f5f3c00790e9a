/*
 * Computes MurmurHash3 x64_128 and turns digests into 32 hex digits and back. Words are read and
 * spelled lowest byte first whatever the processor's byte order, so a stored text means the same
 * digest everywhere.
 */
#include "base/Digest128.h"

#include "base/Digits.h"

#include <QtEndian>

#include <algorithm>
#include <bit>

namespace quillmere::base {
namespace {

constexpr quint64 kMurmurC1 = 0x87c37b91114253d5ULL;
constexpr quint64 kMurmurC2 = 0x4cf5ad432745937fULL;

// Each step can be undone (a xor with the word's own high bits, a product with an odd number), so
// different words stay different; zero stays zero.
constexpr quint64 murmurFinalMix(quint64 k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

constexpr quint64 murmurMixFirst(quint64 k1)
{
    return std::rotl(k1 * kMurmurC1, 31) * kMurmurC2;
}

constexpr quint64 murmurMixSecond(quint64 k2)
{
    return std::rotl(k2 * kMurmurC2, 33) * kMurmurC1;
}

constexpr char kLowerHexDigits[] = "0123456789abcdef";

std::optional<Digest128> digest128OfHex(QStringView text)
{
    if (text.size() != 32) {
        return std::nullopt;
    }
    Digest128 digest;
    for (qsizetype at = 0; at < 16; ++at) {
        const int high = lowerHexDigitValue(text[2 * at].unicode());
        const int low = lowerHexDigitValue(text[2 * at + 1].unicode());
        // Tested before the digits are joined: a -1 would set every bit of the byte and those
        // above it.
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Text starting "01ab" gives bytes 0x01 and 0xab, so the low end of the first word is
        // 0xab01.
        quint64& word = at < 8 ? digest.first : digest.second;
        word |= static_cast<quint64>(high << 4 | low) << (8 * (at % 8));
    }
    return digest;
}

} // namespace

std::optional<Digest128> Digest128::fromHex(QByteArrayView text)
{
    Digest128 digest;
    // The length is tested first because lowerHexBytes() reads 16 characters without knowing where
    // the text ends.
    if (text.size() != 32 || !lowerHexBytes(text.data(), digest.first) ||
        !lowerHexBytes(text.data() + 16, digest.second)) {
        return std::nullopt;
    }
    return digest;
}

std::array<char, 32> Digest128::hexDigits() const
{
    std::array<char, 32> text{};
    char* out = text.data();
    for (const quint64 word : {first, second}) {
        for (int at = 0; at < 8; ++at) {
            const auto byte = static_cast<uchar>(word >> (8 * at));
            *out++ = kLowerHexDigits[byte >> 4];
            *out++ = kLowerHexDigits[byte & 0xf];
        }
    }
    return text;
}

QByteArray Digest128::toHex() const
{
    const std::array<char, 32> text = hexDigits();
    // The size is passed because the array has no closing zero.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<Digest128> Digest128::fromHex(QStringView text)
{
    return digest128OfHex(text);
}

Digest128 murmurHash3x64_128(QByteArrayView bytes, quint32 seed)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const auto length = static_cast<std::size_t>(bytes.size());
    quint64 h1 = seed;
    quint64 h2 = seed;

    const std::size_t blocks = length / 16;
    for (std::size_t block = 0; block < blocks; ++block) {
        h1 ^= murmurMixFirst(qFromLittleEndian<quint64>(data + block * 16));
        h1 = (std::rotl(h1, 27) + h2) * 5 + 0x52dce729;
        // Takes the h1 just updated, so the two halves cannot be swapped or run apart.
        h2 ^= murmurMixSecond(qFromLittleEndian<quint64>(data + block * 16 + 8));
        h2 = (std::rotl(h2, 31) + h1) * 5 + 0x38495ab5;
    }

    // The last 1 to 15 bytes, read as two little-endian words padded with zeros.
    const uchar* tail = data + blocks * 16;
    const std::size_t rest = length & 15;
    quint64 k1 = 0;
    quint64 k2 = 0;
    // With 11 bytes left, tail[10], tail[9] and tail[8] land at shifts 16, 8 and 0 of k2, and the
    // first eight fill k1.
    for (std::size_t at = rest; at > 8; --at) {
        k2 |= static_cast<quint64>(tail[at - 1]) << (8 * (at - 9));
    }
    for (std::size_t at = std::min<std::size_t>(rest, 8); at > 0; --at) {
        k1 |= static_cast<quint64>(tail[at - 1]) << (8 * (at - 1));
    }
    if (rest > 8) {
        h2 ^= murmurMixSecond(k2);
    }
    if (rest > 0) {
        h1 ^= murmurMixFirst(k1);
    }

    // The length tells apart inputs that the zero padding makes alike, such as one zero byte and
    // two. An empty input with seed 0 still gives two zero words.
    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = murmurFinalMix(h1);
    h2 = murmurFinalMix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

} // namespace quillmere::base
