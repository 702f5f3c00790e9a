#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>

namespace quillmere::base {

// A 128-bit digest as two words. Unlike qHash, the same in every process, Qt version and
// processor, so it may be stored.
struct Digest128 {
    quint64 first = 0;
    quint64 second = 0;

    bool operator==(const Digest128&) const = default;

    // 32 lowercase hex digits of the digest's 16 bytes: `first`, then `second`, each
    // little-endian, as MurmurHash3's reference writes them out.
    QByteArray toHex() const;
    std::array<char, 32> hexDigits() const; // the same, allocating nothing
    // Only the form toHex() writes.
    static std::optional<Digest128> fromHex(QByteArrayView text);
    static std::optional<Digest128> fromHex(QStringView text);
};

// The words are already well mixed: a table takes one of them as it is.
inline std::size_t qHash(const Digest128& digest, std::size_t seed = 0) noexcept
{
    return static_cast<std::size_t>(digest.first) ^ seed;
}

// MurmurHash3 x64_128 (Austin Appleby, public domain): `first` and `second` are the words the
// reference writes out in that order (h1, h2).
Digest128 murmurHash3x64_128(QByteArrayView bytes, quint32 seed = 0);

} // namespace quillmere::base
