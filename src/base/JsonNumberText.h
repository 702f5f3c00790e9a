#pragma once

#include <QtGlobal>

#include <charconv>

// Number texts of the JSON writer, kept apart from its string escapes.
namespace quillmere::base::json::detail {

// The most characters a qint64 takes, with its sign.
constexpr qsizetype kMaxIntegerChars = 24;

inline char* writeInteger(char* cursor, qint64 value)
{
    // Most counters of a cache are 0 or 1.
    if (value >= 0 && value < 10) {
        *cursor++ = static_cast<char>('0' + value);
        return cursor;
    }
    return std::to_chars(cursor, cursor + kMaxIntegerChars, value).ptr;
}

// The shortest decimal text of `value` at `cursor` when one with few places reads back as it;
// nullptr where none does, for std::to_chars to find.
char* writeShortDecimal(char* cursor, double value);

} // namespace quillmere::base::json::detail
