/*
 * Turns replies into compact byte rows and back, and decodes the base64 text in which pieces of
 * rows are written. write() lays out one row and append() adds it to a byte array; Reader::next()
 * takes the same fields in the same order, so a change to either side needs the other changed too.
 * A row carries neither its length nor a separator: its flag byte tells which fields end it, and
 * the next row starts right behind. Reading stops at the first malformed field, since the start of
 * a later row can't then be found.
 */
#include "providers/claude/ReplyRows.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace quillmere::providers::claude::ReplyRows {

namespace {

constexpr quint8 kPremium = 1;      // the premium's bits follow
// With a premium and a text group the flag byte is 1 | (2 << 1) = 5.
constexpr quint8 kGroupShift = 1;   // the GroupKind, in the next two bits
constexpr quint8 kKnownFlags = 0x7; // any other bit is not ours

char* writeWord(char* out, quint64 word)
{
    const quint64 little = qToLittleEndian(word);
    std::memcpy(out, &little, sizeof little);
    return out + sizeof little;
}

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02. A 64-bit value takes at most ten bytes, a 32-bit one five.
char* writeVarint(char* out, quint64 value)
{
    while (value >= 0x80) {
        *out++ = static_cast<char>(static_cast<quint8>(value) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// Puts the sign in the lowest bit, so that small negative numbers stay short: 0, -1, 1, -2 become
// 0, 1, 2, 3. The left shift is done unsigned, where it can't overflow; the right one gives all
// ones for a negative value.
quint64 zigzag(qint64 value)
{
    return (static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63);
}

// The second operand is 0 for an even value and all ones for an odd one, so 3 gives 1 with every
// bit flipped, which is -2.
qint64 unzigzag(quint64 value)
{
    return static_cast<qint64>((value >> 1) ^ (~(value & 1) + 1));
}

// The value of each base64 digit, 64 for the padding and 65 for a byte that is neither.
constexpr std::array<quint8, 256> kBase64Values = [] {
    std::array<quint8, 256> values{};
    values.fill(65);
    constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t at = 0; at < digits.size(); ++at) {
        values[static_cast<unsigned char>(digits[at])] = static_cast<quint8>(at);
    }
    values['='] = 64;
    return values;
}();

// Each base64 digit's six bits shifted to where they stand in a group of four, so that a group's
// 24 bits are the OR of its four; a byte that is no digit sets bit 24 wherever it stands.
struct DigitBits {
    std::array<std::array<quint32, 256>, 4> shifted{};

    constexpr DigitBits()
    {
        for (int place = 0; place < 4; ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                const quint8 value = kBase64Values[static_cast<std::size_t>(byte)];
                // Padding sets bit 24 as well, since its value 64 is no digit, and so sends its
                // group down the slower path.
                shifted[static_cast<std::size_t>(place)][static_cast<std::size_t>(byte)] =
                    value < 64 ? quint32{value} << (18 - 6 * place) : quint32{1} << 24;
            }
        }
    }
};
constexpr DigitBits kDigitBits;

} // namespace

// Empty text gives no bytes and true. After false, `bytes` may hold part of the result and must
// not be used.
bool decodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    // Room for three bytes a group, cut at the end to what was written, as a padded last group
    // gives only one or two.
    bytes.resize(text.size() / 4 * 3);
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    const auto& shifted = kDigitBits.shifted;
    for (std::size_t group = 0; group < groups; ++group, in += 4) {
        const quint32 bits =
            shifted[0][in[0]] | shifted[1][in[1]] | shifted[2][in[2]] | shifted[3][in[3]];
        if (bits < (quint32{1} << 24)) {
            *out++ = static_cast<char>(bits >> 16);
            *out++ = static_cast<char>(bits >> 8);
            *out++ = static_cast<char>(bits);
            continue;
        }
        const quint32 a = kBase64Values[in[0]];
        const quint32 b = kBase64Values[in[1]];
        const quint32 c = kBase64Values[in[2]];
        const quint32 d = kBase64Values[in[3]];
        // Padding ends the last group only: "xx==" or "xxx=", its unused bits zero.
        if (group + 1 != groups || a >= 64 || b >= 64 || d != 64 || c == 65) {
            return false;
        }
        if (c == 64) {
            // Two digits carry 12 bits for one byte, so the low four must be zero: "QQ==" has 16
            // and 16 and gives 65.
            if ((b & 0xF) != 0) {
                return false;
            }
            *out++ = static_cast<char>((a << 2) | (b >> 4));
        } else {
            // Three digits carry 18 bits for two bytes, which leaves two unused.
            if ((c & 0x3) != 0) {
                return false;
            }
            const quint32 last = (a << 18) | (b << 12) | (c << 6);
            *out++ = static_cast<char>(last >> 16);
            *out++ = static_cast<char>(last >> 8);
        }
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

char* write(char* out, const ReplyKey& key, const ClaudeTokenUsage& usage,
            const insights::ClaudeAutomation::OptionalTemplateKey& group, const Places& places)
{
    out = writeWord(out, key.first);
    out = writeWord(out, key.second);
    out = writeVarint(out, places.day);
    out = writeVarint(out, places.model);
    // next() lists the counters in this same order; nothing in the row names them.
    for (const qint64 counter :
         {usage.inputTokens, usage.outputTokens, usage.cacheCreationTokens, usage.cacheReadTokens,
          usage.cacheCreation5mTokens, usage.cacheCreation1hTokens}) {
        out = writeVarint(out, zigzag(counter));
    }
    // The bits, not the value: -0.0 comes back as it was.
    const auto premium = std::bit_cast<quint64>(usage.premiumCost);
    GroupKind kind = GroupKind::None;
    if (group) {
        kind = group->isText() ? GroupKind::Text : GroupKind::Digits;
    }
    *out++ = static_cast<char>((premium != 0 ? kPremium : 0) |
                               (static_cast<quint8>(kind) << kGroupShift));
    // Only positive zero has no bits set, so only it is left out; -0.0 has its sign bit and is
    // written.
    if (premium != 0) {
        out = writeWord(out, premium);
    }
    if (kind == GroupKind::Digits) {
        out = writeWord(out, group->word());
    } else if (kind == GroupKind::Text) {
        out = writeVarint(out, places.text);
    }
    return out;
}

// The row is built on the stack at its greatest size, then appended in one go at its true length.
void append(QByteArray& bytes, const CountedReply& reply, const Places& places)
{
    std::array<char, kMostRowBytes> row;
    const char* const end = write(row.data(), reply.key, reply.usage, reply.group, places);
    bytes.append(row.data(), end - row.data());
}

inline bool Reader::byte(quint8& out)
{
    if (m_at == m_end) {
        return false;
    }
    out = static_cast<quint8>(*m_at++);
    return true;
}

inline bool Reader::word(quint64& out)
{
    // Compares the bytes left instead of moving the pointer first, so it never points past the
    // end. The copy below is needed because a word may start at any address.
    if (m_end - m_at < static_cast<std::ptrdiff_t>(sizeof out)) {
        return false;
    }
    std::memcpy(&out, m_at, sizeof out);
    out = qFromLittleEndian(out);
    m_at += sizeof out;
    return true;
}

inline bool Reader::varint(quint64& out)
{
    // Most places and many counters take one byte, the others two or three: read without a
    // check of the end while the longest would fit.
    if (m_end - m_at >= 10) {
        const auto* const bytes = reinterpret_cast<const quint8*>(m_at);
        if (bytes[0] < 0x80) {
            out = bytes[0];
            m_at += 1;
            return true;
        }
        if (bytes[1] < 0x80) {
            // The second byte needs no mask, its top bit being clear: 0xAC 0x02 gives 0x2C | (2 <<
            // 7) = 300.
            out = (bytes[0] & 0x7FU) | (quint64{bytes[1]} << 7);
            m_at += 2;
            return true;
        }
        if (bytes[2] < 0x80) {
            out = (bytes[0] & 0x7FU) | (quint64{bytes[1] & 0x7FU} << 7) | (quint64{bytes[2]} << 14);
            m_at += 3;
            return true;
        }
    } else if (m_at != m_end && static_cast<quint8>(*m_at) < 0x80) {
        out = static_cast<quint8>(*m_at++);
        return true;
    }
    // m_at has not moved yet, so the long form starts again from the first byte.
    return longVarint(out);
}

bool Reader::longVarint(quint64& out)
{
    out = 0;
    // Shifts 0 to 63 make ten bytes. The test on the tenth also refuses a continuation bit there,
    // so no value runs on longer.
    for (int shift = 0; shift < 64; shift += 7) {
        quint8 next = 0;
        if (!byte(next)) {
            return false;
        }
        // The tenth byte holds the top bit alone.
        if (shift == 63 && next > 1) {
            return false;
        }
        out |= static_cast<quint64>(next & 0x7F) << shift;
        if ((next & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// False at the end of the bytes too, so atEnd() is what tells a finished piece from a broken one.
// After false, `row` is partly filled and the reader stands inside a row.
bool Reader::next(Row& row)
{
    // A place wider than 32 bits is refused, as cutting it down would name another entry. Whether
    // it lies within its table is not checked here.
    const auto place = [this](quint32& out) {
        quint64 value = 0;
        if (!varint(value) || value > std::numeric_limits<quint32>::max()) {
            return false;
        }
        out = static_cast<quint32>(value);
        return true;
    };
    if (!word(row.key.first) || !word(row.key.second) || !place(row.places.day) ||
        !place(row.places.model)) {
        return false;
    }
    ClaudeTokenUsage& usage = row.usage;
    for (qint64* counter :
         {&usage.inputTokens, &usage.outputTokens, &usage.cacheCreationTokens,
          &usage.cacheReadTokens, &usage.cacheCreation5mTokens, &usage.cacheCreation1hTokens}) {
        quint64 value = 0;
        if (!varint(value)) {
            return false;
        }
        *counter = unzigzag(value);
    }
    quint8 flags = 0;
    if (!byte(flags) || (flags & ~kKnownFlags) != 0) {
        return false;
    }
    quint64 premium = 0;
    // A premium flagged but zero is refused, since write() never makes one. Without the flag the
    // bits stay zero and the cost becomes 0.0.
    if ((flags & kPremium) != 0 && (!word(premium) || premium == 0)) {
        return false;
    }
    usage.premiumCost = std::bit_cast<double>(premium);
    const quint8 group = (flags >> kGroupShift) & 0x3;
    // The two bits can also hold 3, which the mask of known flags lets through; the switch matches
    // no case then and the row is refused.
    row.group = static_cast<GroupKind>(group);
    // Cleared first, so a Row used again keeps no group value from the row before.
    row.digits = 0;
    row.places.text = 0;
    switch (row.group) {
    case GroupKind::None:
        return true;
    case GroupKind::Digits:
        return word(row.digits);
    case GroupKind::Text:
        return place(row.places.text);
    }
    return false; // the fourth kind is not ours
}

} // namespace quillmere::providers::claude::ReplyRows
