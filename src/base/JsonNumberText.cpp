#include "base/JsonNumberText.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

namespace quillmere::base::json::detail {

namespace {

// Powers of ten up to 10^15, exact both as integers and as doubles.
constexpr int kMostPlaces = 15;
constexpr auto kPowersOfTen = [] {
    std::array<qint64, kMostPlaces + 1> powers{};
    powers[0] = 1;
    for (int places = 1; places <= kMostPlaces; ++places) {
        powers[places] = powers[places - 1] * 10;
    }
    return powers;
}();

// For a number in [2^e, 2^(e+1)), the most decimal places whose step is at least four times the
// gap between doubles there: the largest p with 10^p <= 2^(50 - e). 0 where there is none.
constexpr auto kPlacesByExponent = [] {
    std::array<int, 50> places{};
    for (int exponent = 0; exponent < 50; ++exponent) {
        const quint64 limit = quint64(1) << (50 - exponent);
        while (places[exponent] < kMostPlaces &&
               quint64(kPowersOfTen[places[exponent] + 1]) <= limit) {
            ++places[exponent];
        }
    }
    return places;
}();

} // namespace

// The shortest text of a number of at least 0.001 that is not whole, where a decimal with at
// most kPlacesByExponent places (kMostPlaces below 1) reads back as it (a time to the
// millisecond, a price); nullptr where none does, for std::to_chars to find. Decimals with that
// many places lie at least four gaps between doubles apart, so at most one of them reads back as
// `value`: the one nearest, which the scaled and rounded value finds despite the rounding of the
// product. Every shorter decimal is among them, so the one found, without its trailing zeros, is
// the shortest, and std::to_chars writes it in fixed form too: the exponent form ("1.5e-03") is
// at least as long for numbers of at least 0.001, and a tie goes to the fixed form.
char* writeShortDecimal(char* cursor, double value)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 0.001 && magnitude < 1125899906842624.0)) { // [0.001, 2^50)
        return nullptr;
    }
    const auto exponent =
        static_cast<int>((std::bit_cast<quint64>(magnitude) >> 52) & 0x7FF) - 1023;
    int places = exponent < 0 ? kMostPlaces : kPlacesByExponent[static_cast<std::size_t>(exponent)];
    if (places == 0) {
        return nullptr;
    }
    const auto scale = static_cast<double>(kPowersOfTen[places]);
    // Below 2^51, so adding a half is exact and the cast rounds to the nearest.
    const auto scaled = static_cast<qint64>(magnitude * scale + 0.5);
    if (static_cast<double>(scaled) / scale != magnitude) {
        return nullptr;
    }
    const qint64 whole = scaled / kPowersOfTen[places];
    qint64 fraction = scaled % kPowersOfTen[places];
    if (fraction == 0) {
        return nullptr;
    }
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    if (value < 0) {
        *cursor++ = '-';
    }
    cursor = std::to_chars(cursor, cursor + kMaxIntegerChars, whole).ptr;
    *cursor++ = '.';
    for (int at = places - 1; at >= 0; --at) {
        cursor[at] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return cursor + places;
}

} // namespace quillmere::base::json::detail
