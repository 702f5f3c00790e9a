// The writer's indentedString(): compact JSON text laid out again as an indented string.
#include "base/JsonTextWriter.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::base::json {

namespace {

#if defined(__SSE2__)
constexpr qsizetype kScanBlock = 16; // the bytes of one SSE2 register
#endif

// The first quote or backslash in [at, end), or `end`.
const char* nextQuoteOrBackslash(const char* at, const char* const end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end - at >= kScanBlock; at += kScanBlock) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); // NOLINT
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
        if (mask != 0) {
            return at + std::countr_zero(mask);
        }
    }
#endif
    while (at != end && *at != '"' && *at != '\\') {
        ++at;
    }
    return at;
}

} // namespace

void JsonTextWriter::indentedString(QByteArrayView compact)
{
    Q_ASSERT(!m_inText);
    const char* in = compact.data();
    const char* const end = in + compact.size();
    // Every piece but a long text fits the room made at each line: its key, the punctuation
    // around it and a short value, copied sixteen bytes at a time.
    constexpr qsizetype kLineRoom = 128;
    constexpr qsizetype kShortRun = 16;
    char* out = beforeValue(reserve(2 * compact.size() + kLineRoom));
    char* limit = m_out.data() + m_out.size();
    const auto grown = [&](qsizetype needed) {
        commit(out);
        grow(m_size + needed + (end - in) * 2);
        out = m_out.data() + m_size;
        limit = m_out.data() + m_out.size();
    };
    // Inline, all of them: they run for nearly every byte of the compact text.
    const auto room = [&](qsizetype needed) __attribute__((always_inline))
    {
        if (limit - out < needed) [[unlikely]] {
            grown(needed);
        }
    };
    // A run of the compact text; `in` may be read sixteen bytes on while the text lasts.
    const auto copy = [&](const char* run, qsizetype length) __attribute__((always_inline))
    {
        if (length <= kShortRun && end - run >= kShortRun) {
            std::memcpy(out, run, kShortRun);
        } else {
            room(length + kLineRoom);
            std::memcpy(out, run, static_cast<size_t>(length));
        }
        out += length;
    };
    static constexpr char kSpaces[] = "                                ";
    constexpr qsizetype kSpacesSize = sizeof kSpaces - 1;
    qsizetype depth = 0;
    const auto lineBreak = [&]() __attribute__((always_inline))
    {
        const qsizetype indent = depth * 4;
        room(indent + kLineRoom);
        *out++ = '\\';
        *out++ = 'n';
        // The spaces a block at a time, the last block cut to the indent.
        for (char* const stop = out + indent; out < stop; out += kSpacesSize) {
            std::memcpy(out, kSpaces, kSpacesSize);
        }
        out -= (kSpacesSize - indent % kSpacesSize) % kSpacesSize;
    };
    *out++ = '"';
    while (in != end) {
        const char c = *in;
        if (c == '"') {
            // A string, its quotes and escapes escaped again and the rest as it is; a key's
            // colon and the space after it with it.
            *out++ = '\\';
            *out++ = *in++;
            while (true) {
                const char* const run = in;
                in = nextQuoteOrBackslash(in, end);
                copy(run, in - run);
                if (in == end) {
                    break;
                }
                *out++ = '\\';
                if (*in == '"') {
                    *out++ = *in++;
                    break;
                }
                // An escape: its backslash, and the quote or backslash it escapes, doubled.
                *out++ = *in++;
                if (in != end && (*in == '"' || *in == '\\')) {
                    *out++ = '\\';
                    *out++ = *in++;
                }
                room(kLineRoom);
            }
            if (in != end && *in == ':') {
                *out++ = ':';
                *out++ = ' ';
                ++in;
            }
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            *out++ = c;
            // An empty object or array stays on its line.
            if (end - in > 1 && in[1] == (c == '{' ? '}' : ']')) {
                *out++ = in[1];
                in += 2;
                break;
            }
            ++in;
            ++depth;
            lineBreak();
            break;
        case '}':
        case ']':
            --depth;
            lineBreak();
            *out++ = *in++;
            break;
        case ',':
            *out++ = *in++;
            lineBreak();
            break;
        case ':':
            *out++ = ':';
            *out++ = ' ';
            ++in;
            break;
        default: {
            // A number or a literal, to the next delimiter.
            const char* const run = in;
            while (in != end && *in != ',' && *in != '}' && *in != ']') {
                ++in;
            }
            copy(run, in - run);
            break;
        }
        }
    }
    room(1);
    *out++ = '"';
    commit(out);
}

} // namespace quillmere::base::json
