#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QStringView>

#include <cstddef>

namespace quillmere::base {

// The hash of a key in a lookup table of our own. Qt takes its slow SipHash for seed 0 and its
// AES hash, three times faster here, for any other where the processor has AES. Only lookups
// use it: no order may follow it.
inline constexpr std::size_t kTableHashSeed = 0x9e3779b9;

inline std::size_t tableHash(QStringView key)
{
    return qHash(key, kTableHashSeed);
}

inline std::size_t tableHash(QByteArrayView key)
{
    return qHash(key, kTableHashSeed);
}

} // namespace quillmere::base
