#pragma once

#include <cstdint>

// Bit tricks of the 64-byte JSON block scans: one bit per byte, the first byte's lowest.
namespace quillmere::base::json {

// The bytes escaped by the backslashes at `backslashes`: each one after an odd run of them.
// `carried` is 1 when the block's first byte is escaped by the last one's, and is set for the
// next block. Simdjson's way, without branches.
inline std::uint64_t blockEscaped(std::uint64_t backslashes, std::uint64_t& carried)
{
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
    backslashes &= ~carried;
    const std::uint64_t followsEscape = backslashes << 1 | carried;
    const std::uint64_t oddStarts = backslashes & ~kEvenBits & ~followsEscape;
    std::uint64_t evenStarts = 0;
    carried = __builtin_add_overflow(oddStarts, backslashes, &evenStarts) ? 1 : 0;
    return (kEvenBits ^ (evenStarts << 1)) & followsEscape;
}

// Each bit the parity of the bits up to it: 1 inside a string, from its opening quote on.
inline std::uint64_t prefixXor(std::uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

} // namespace quillmere::base::json
