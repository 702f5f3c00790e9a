#include "base/JsonMemberStream.h"

#include "base/JsonBitScan.h"

#include <QIODevice>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quillmere::base::json {
namespace {

static_assert(JsonMemberStream::kPadding >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

constexpr qsizetype kStreamReadSize = 1 << 20;
// How much more than it was asked for held() reads on to.
constexpr qsizetype kHeldRefill = 4;

// The high bit of each byte of `word` that equals `c`, and no other bit.
inline std::uint64_t streamBytesEqual(std::uint64_t word, char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

#if defined(__SSE2__)
// Which of 64 bytes are quotes, backslashes and the two brackets, one bit each, the first
// byte's lowest.
struct BlockMasks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t brackets = 0; // either one
};

inline BlockMasks blockMasks(const char* block, char open, char close)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i opening = _mm_set1_epi8(open);
    const __m128i closing = _mm_set1_epi8(close);
    BlockMasks masks;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const auto bits = [&bytes](__m128i wanted) {
            return std::uint64_t(
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
        };
        masks.quotes |= bits(quote) << (16 * part);
        masks.backslashes |= bits(backslash) << (16 * part);
        masks.brackets |= std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(
                              _mm_cmpeq_epi8(bytes, opening), _mm_cmpeq_epi8(bytes, closing)))))
                          << (16 * part);
    }
    return masks;
}

#endif

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

std::optional<int> jsonHexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// The four hex digits at `text`; nullopt when any is not one.
std::optional<char32_t> jsonUnitAt(std::string_view text)
{
    if (text.size() < 4) {
        return std::nullopt;
    }
    char32_t unit = 0;
    for (const char c : text.substr(0, 4)) {
        const std::optional<int> digit = jsonHexDigit(c);
        if (!digit) {
            return std::nullopt;
        }
        unit = (unit << 4) | static_cast<char32_t>(*digit);
    }
    return unit;
}

void appendJsonUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text between a string's quotes, its escapes undone, into `out`; false for an escape JSON
// does not know or a lone surrogate, which has no UTF-8.
bool unescapeJsonKey(std::string_view raw, std::string& out)
{
    out.clear();
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] != '\\') {
            out += raw[at];
            continue;
        }
        if (++at == raw.size()) {
            return false;
        }
        switch (raw[at]) {
        case '"':
        case '\\':
        case '/':
            out += raw[at];
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::optional<char32_t> code = jsonUnitAt(raw.substr(at + 1));
            if (!code || (*code >= 0xDC00 && *code < 0xE000)) {
                return false;
            }
            at += 4;
            if (*code >= 0xD800 && *code < 0xDC00) {
                const std::optional<char32_t> low =
                    raw.substr(at + 1, 2) == "\\u" ? jsonUnitAt(raw.substr(at + 3)) : std::nullopt;
                if (!low || *low < 0xDC00 || *low >= 0xE000) {
                    return false;
                }
                code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                at += 6;
            }
            appendJsonUtf8(out, *code);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace

JsonMemberStream::JsonMemberStream(QIODevice& device, qsizetype maxValue)
    : m_device(&device)
    , m_maxValue(maxValue)
{
}

JsonMemberStream::JsonMemberStream(QByteArrayView bytes)
    : m_maxValue(bytes.size())
    , m_buffer(
          std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(bytes.size() + kPadding)))
    , m_capacity(bytes.size() + kPadding)
    , m_end(bytes.size())
    , m_eof(true)
{
    std::copy(bytes.begin(), bytes.end(), m_buffer.get());
    std::fill_n(m_buffer.get() + m_end, kPadding, ' ');
}

JsonMemberStream::~JsonMemberStream() = default;

bool JsonMemberStream::fail()
{
    m_ok = false;
    return false;
}

void JsonMemberStream::makeRoom(qsizetype size)
{
    const qsizetype kept = m_end - m_begin;
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, static_cast<std::size_t>(kept));
        m_at -= m_begin;
        m_end = kept;
        m_begin = 0;
    }
    const qsizetype wanted = size + kPadding;
    if (m_capacity >= wanted) {
        return;
    }
    // Grown without being cleared first: every byte is read into before it is looked at.
    const qsizetype capacity = std::max(wanted, m_capacity * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(capacity));
    if (kept > 0) {
        std::memcpy(grown.get(), m_buffer.get(), static_cast<std::size_t>(kept));
    }
    m_buffer = std::move(grown);
    m_capacity = capacity;
}

bool JsonMemberStream::readMore()
{
    if (m_eof || !m_device) {
        return false;
    }
    makeRoom(m_end - m_begin + kStreamReadSize);
    const qint64 read = m_device->read(m_buffer.get() + m_end, kStreamReadSize);
    if (read < 0) {
        m_eof = true;
        return fail();
    }
    if (read == 0) {
        m_eof = true;
        return false;
    }
    m_end += read;
    // The padding holds no byte of an earlier read.
    std::memset(m_buffer.get() + m_end, 0, static_cast<std::size_t>(kPadding));
    return true;
}

bool JsonMemberStream::hasByte()
{
    while (m_at >= m_end) {
        if (!readMore()) {
            return false;
        }
    }
    return true;
}

bool JsonMemberStream::skipSpace()
{
    while (hasByte()) {
        if (!isJsonSpace(m_buffer[static_cast<std::size_t>(m_at)])) {
            return true;
        }
        ++m_at;
        m_begin = m_at;
    }
    return false;
}

bool JsonMemberStream::expect(char expected)
{
    if (!m_ok || !skipSpace() || m_buffer[static_cast<std::size_t>(m_at)] != expected) {
        return fail();
    }
    ++m_at;
    m_begin = m_at;
    return true;
}

bool JsonMemberStream::enterObject()
{
    if (!expect('{')) {
        return false;
    }
    m_objects.push_back(false);
    return true;
}

bool JsonMemberStream::nextKey(std::string_view& key)
{
    if (!m_ok || m_objects.empty() || !skipSpace()) {
        return fail();
    }
    if (m_buffer[static_cast<std::size_t>(m_at)] == '}') {
        ++m_at;
        m_begin = m_at;
        m_objects.pop_back();
        return false;
    }
    if (m_objects.back() && !expect(',')) {
        return false;
    }
    m_objects.back() = true;
    if (!skipSpace() || m_buffer[static_cast<std::size_t>(m_at)] != '"' || !readKey(key)) {
        return fail();
    }
    return expect(':');
}

bool JsonMemberStream::readKey(std::string_view& key)
{
    const qsizetype length = valueLength();
    if (length < 2) {
        return fail();
    }
    const std::string_view raw(m_buffer.get() + m_at + 1, static_cast<std::size_t>(length - 2));
    m_at += length;
    // The key's bytes had no parser's check: JSON allows no control character in a string.
    if (std::any_of(raw.begin(), raw.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return fail();
    }
    // Kept apart from the text held, which the reads after the key may move.
    if (raw.find('\\') == std::string_view::npos) {
        m_key.assign(raw);
    } else if (!unescapeJsonKey(raw, m_key)) {
        return fail();
    }
    if (!simdjson::validate_utf8(m_key.data(), m_key.size())) {
        return fail();
    }
    key = m_key;
    return true;
}

bool JsonMemberStream::value(std::string_view& text)
{
    if (!m_ok || !skipSpace()) {
        return fail();
    }
    const qsizetype length = valueLength();
    if (length == 0) {
        return fail();
    }
    text = std::string_view(m_buffer.get() + m_at, static_cast<std::size_t>(length));
    m_at += length;
    m_begin = m_at;
    return true;
}

bool JsonMemberStream::held(std::string_view& text, qsizetype wanted)
{
    if (!m_ok || !skipSpace()) {
        return fail();
    }
    // Filled well past `wanted`, so the text still held is moved for a new read only once in a
    // while.
    if (m_end - m_at < wanted && m_device && !m_eof) {
        // The room for it all at once: growing step by step would move the text each time.
        makeRoom(m_at - m_begin + kHeldRefill * wanted + kStreamReadSize);
        while (m_end - m_at < kHeldRefill * wanted && readMore()) {
        }
    }
    if (!m_ok) {
        return false;
    }
    // The padding after the text held has room for it.
    m_buffer[static_cast<std::size_t>(m_end)] = '\0';
    text = std::string_view(m_buffer.get() + m_at, static_cast<std::size_t>(m_end - m_at));
    return true;
}

void JsonMemberStream::pass(qsizetype length)
{
    Q_ASSERT(length <= m_end - m_at);
    m_at += length;
    m_begin = m_at;
}

bool JsonMemberStream::atEnd()
{
    return m_ok && m_objects.empty() && !skipSpace() && m_ok;
}

qsizetype JsonMemberStream::valueLength()
{
    const char first = m_buffer[static_cast<std::size_t>(m_at)];
    const bool container = first == '{' || first == '[';
    Scan scan;
    if (first == '"') {
        scan.at = 1;
        scan.inString = true;
    }
    while (true) {
        const char* const text = m_buffer.get() + m_at;
        const qsizetype size = m_end - m_at;
        qsizetype length = -1;
        if (container || first == '"') {
            length = container ? scanContainer(text, size, first, first == '{' ? '}' : ']', scan)
                               : scanBytes(text, size, '"', '"', scan);
        } else {
            // A number, a literal or junk, which the value's parser refuses: up to a delimiter,
            // which a member's value always has after it.
            const char* const end = std::find_if(text + scan.at, text + size, [](char c) {
                return c == ',' || c == '}' || c == ']' || isJsonSpace(c);
            });
            scan.at = end - text;
            length = scan.at < size && scan.at > 0 ? scan.at : -1;
        }
        if (length > 0) {
            return length;
        }
        if (size > m_maxValue || !readMore()) {
            return 0;
        }
    }
}

qsizetype JsonMemberStream::scanContainer(const char* text, qsizetype size, char open, char close,
                                          Scan& scan)
{
#if defined(__SSE2__)
    // 64 bytes at a time, as simdjson finds a document's structure: masks of the quotes, the
    // escapes and the brackets, the strings' extent from the quotes that are not escaped, and
    // only the brackets outside strings looked at one by one. The padding after the text makes
    // every block readable. A last block cut short by the text's end is left to scanBytes(),
    // which goes on from there when more text comes.
    qsizetype at = scan.at;
    while (!scan.bytewise && size - at >= 64) {
        const char* const block = text + at;
        const BlockMasks masks = blockMasks(block, open, close);
        const std::uint64_t escaped = blockEscaped(masks.backslashes, scan.escaped);
        const std::uint64_t inString =
            prefixXor(masks.quotes & ~escaped) ^ (scan.inString ? ~std::uint64_t(0) : 0);
        std::uint64_t brackets = masks.brackets & ~inString;
        for (; brackets != 0; brackets &= brackets - 1) {
            const int bit = std::countr_zero(brackets);
            if (block[bit] == open) {
                ++scan.depth;
            } else if (--scan.depth == 0) {
                return at + bit + 1;
            }
        }
        scan.inString = (inString >> 63) != 0;
        at += 64;
    }
    if (!scan.bytewise) {
        scan.bytewise = true;
        scan.at = at + static_cast<qsizetype>(scan.escaped); // an escaped byte is skipped
    }
#endif
    return scanBytes(text, size, open, close, scan);
}

qsizetype JsonMemberStream::scanBytes(const char* text, qsizetype size, char open, char close,
                                      Scan& scan)
{
    // Eight bytes at a time: only quotes, backslashes within strings and the brackets outside
    // them are looked at one by one. The padding after the text makes every word readable.
    qsizetype at = scan.at;
    while (at < size) {
        std::uint64_t word = 0;
        std::memcpy(&word, text + at, sizeof word);
        std::uint64_t found = streamBytesEqual(word, '"');
        found |= scan.inString ? streamBytesEqual(word, '\\')
                               : streamBytesEqual(word, open) | streamBytesEqual(word, close);
        if (size - at < 8) {
            found &= (std::uint64_t(1) << ((size - at) * 8)) - 1;
        }
        if (found == 0) {
            at += std::min<qsizetype>(8, size - at);
            continue;
        }
        at += std::countr_zero(found) / 8;
        const char c = text[at];
        ++at;
        if (scan.inString) {
            if (c == '\\') {
                ++at; // the escaped byte, which may be a quote
            } else {
                scan.inString = false;
                if (scan.depth == 0) {
                    return at; // a string value ends at its closing quote
                }
            }
        } else if (c == '"') {
            scan.inString = true;
        } else if (c == open) {
            ++scan.depth;
        } else if (--scan.depth == 0) {
            return at;
        }
    }
    scan.at = at;
    return -1;
}

} // namespace quillmere::base::json
