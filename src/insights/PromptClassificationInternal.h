#pragma once

#include <QChar>
#include <QLatin1StringView>
#include <QStringView>
#include <QUtf8StringView>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstddef>

// What the PromptClassification*.cpp files of this folder share: scalars read from any view of a
// text, and the grapheme ends a label is cut at. Pure functions; safe on any thread.
namespace quillmere::insights::ClaudeAutomation {

inline constexpr qsizetype kLabelLength = 80;

// One scalar of a text and where the next one starts.
struct Scalar {
    char32_t value;
    qsizetype next;
};

// A surrogate pair is one scalar; a lone surrogate stands for itself, as QString keeps it.
inline Scalar scalarAt(QStringView text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        return {QChar::surrogateToUcs4(unit, text[at + 1].unicode()), at + 2};
    }
    return {unit, at + 1};
}

inline Scalar scalarAt(QLatin1StringView text, qsizetype at)
{
    return {static_cast<unsigned char>(text[at].toLatin1()), at + 1};
}

// Valid UTF-8 is the contract; a byte that starts no sequence reads as U+FFFD, and so does a
// sequence cut short or with a byte that does not continue it. Each length is spelled out: most
// such scalars of a prompt take two or three bytes. Always inlined: prompts in other scripts
// than Latin hold more of them than of ASCII, and a call cost a fifth of a label's reading.
[[gnu::always_inline]] inline Scalar multiByteScalarAt(QUtf8StringView text, qsizetype at)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const qsizetype left = text.size() - at;
    const auto continues = [bytes](qsizetype index) { return (bytes[index] & 0xC0) == 0x80; };
    const unsigned char lead = bytes[0];
    const Scalar invalid{QChar::ReplacementCharacter, at + 1};
    if (lead < 0xC0) {
        return invalid;
    }
    if (lead < 0xE0) {
        if (left < 2 || !continues(1)) {
            return invalid;
        }
        return {(char32_t(lead & 0x1F) << 6) | (bytes[1] & 0x3F), at + 2};
    }
    if (lead < 0xF0) {
        if (left < 3 || !continues(1) || !continues(2)) {
            return invalid;
        }
        return {(char32_t(lead & 0x0F) << 12) | (char32_t(bytes[1] & 0x3F) << 6) |
                    (bytes[2] & 0x3F),
                at + 3};
    }
    if (left < 4 || !continues(1) || !continues(2) || !continues(3)) {
        return invalid;
    }
    return {(char32_t(lead & 0x07) << 18) | (char32_t(bytes[1] & 0x3F) << 12) |
                (char32_t(bytes[2] & 0x3F) << 6) | (bytes[3] & 0x3F),
            at + 4};
}

// Always inlined: the readers' loops take most scalars here, ASCII without a call.
[[gnu::always_inline]] inline Scalar scalarAt(QUtf8StringView text, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(text.data()[at]);
    return lead < 0x80 ? Scalar{lead, at + 1} : multiByteScalarAt(text, at);
}

// What the readers of a prompt ask of a scalar that is not ASCII, in one byte: remembered for
// each scalar below kRemembered (emoji included) the first time it is asked, instead of asking
// for the character's category each time.
namespace traits {

inline constexpr unsigned char kKind = 0x07;        // its GraphemeKind
inline constexpr unsigned char kSimplePlain = 0x08; // Plain, and surely no emoji
inline constexpr unsigned char kWhitespace = 0x10;  // U+0085 or a separator (Zs, Zl, Zp)
inline constexpr unsigned char kKnown = 0x20;       // set in every remembered byte
inline constexpr unsigned char kDigit = 0x40;       // a decimal digit (Nd)
inline constexpr unsigned char kMayLower = 0x80;    // QChar::toLower may change it

inline constexpr char32_t kRemembered = 0x20000;

// The bytes remembered so far, 0 for the others; any thread may fill in a byte, always with
// the same value.
extern std::atomic<unsigned char> remembered[kRemembered];

// Works out the traits of `scalar` and remembers them.
unsigned char learn(char32_t scalar);

// REQUIRES: `scalar` is not ASCII.
inline unsigned char of(char32_t scalar)
{
    if (scalar < kRemembered) {
        const unsigned char bits = remembered[scalar].load(std::memory_order_relaxed);
        if (bits & kKnown) {
            return bits;
        }
    }
    return learn(scalar);
}

} // namespace traits

// Grapheme boundaries: what a reader counts as characters, at most `limit` of them. Within
// ASCII (no carriage return reaches here: it ends a line) every character is one. A boundary
// depends only on what stands before it and the character after it, so the boundaries of a
// start of the text hold for the whole text, except at that start's own end; the finder reads
// a start long enough for `limit` characters, and a longer one when marks make them longer.
// At most kLabelLength + 1 ends, without an allocation; appended inline, one a character.
class GraphemeEnds {
public:
    static constexpr qsizetype kCapacity = kLabelLength + 1;

    qsizetype size() const { return m_size; }
    qsizetype at(qsizetype index) const { return m_ends[static_cast<std::size_t>(index)]; }
    const qsizetype* begin() const { return m_ends.data(); }
    const qsizetype* end() const { return m_ends.data() + m_size; }
    void clear() { m_size = 0; }
    // Appends `count` (at most kRun) ends, `first` and each next one. REQUIRES: room for
    // them. Always kRun are written, without a loop: the array has room for those past the
    // last.
    static constexpr qsizetype kRun = 8;
    void appendRun(qsizetype first, qsizetype count)
    {
        Q_ASSERT(count <= kRun && m_size + count <= kCapacity);
        qsizetype* const to = m_ends.data() + m_size;
        to[0] = first;
        to[1] = first + 1;
        to[2] = first + 2;
        to[3] = first + 3;
        to[4] = first + 4;
        to[5] = first + 5;
        to[6] = first + 6;
        to[7] = first + 7;
        m_size += count;
    }
    void append(qsizetype end)
    {
        // No caller asks for more; one that did would get the first ends only.
        Q_ASSERT(m_size < kCapacity);
        if (m_size < kCapacity) {
            m_ends[static_cast<std::size_t>(m_size++)] = end;
        }
    }

private:
    std::array<qsizetype, kCapacity + kRun> m_ends;
    qsizetype m_size = 0;
};

// What decides a grapheme boundary, for the scalars whose part in it is known here for sure.
// Anything else (controls, format characters, spacing marks, Hangul, the Indic and Thai
// scripts whose letters join, unassigned code points) is Unknown and left to
// QTextBoundaryFinder.
enum class GraphemeKind { Plain, Extend, Joiner, RegionalIndicator, Unknown };

// `category` is QChar::category(scalar), for a scalar that is not ASCII.
GraphemeKind graphemeKindOf(char32_t scalar, QChar::Category category);
GraphemeKind graphemeKindOf(char32_t scalar);

// Grapheme ends as QTextBoundaryFinder finds them, worked out here scalar by scalar while every
// scalar read is of a known kind: no break before an extender or a joiner, an emoji with its
// extenders and a joiner joins the next emoji, regional indicators pair up, else every scalar
// starts a grapheme. The finder's own steps are followed, and where they would depend on a
// property not known here for sure the finder decides.
class GraphemeScanner {
public:
    // Whether a simply plain character (traits::kSimplePlain) starts a grapheme of its own.
    bool isPlain() const
    {
        return m_state == State::Normal && !m_lastPictograph && !m_lastUncertain;
    }

    // Takes the scalar of `kind` that starts at `at` (code units into the text, 0 for the first)
    // and appends to `ends` the end of the grapheme it closes, if any. `simplePlain` as
    // traits::kSimplePlain tells it (true for printable ASCII). false when the finder must
    // decide: the ends found so far stand, but no further ones can be found here.
    bool add(char32_t scalar, GraphemeKind kind, bool simplePlain, qsizetype at, GraphemeEnds& ends)
    {
        // Most scalars are letters after letters: each starts a grapheme of its own.
        if (simplePlain && m_state == State::Normal && !m_lastPictograph && !m_lastUncertain) {
            if (at != 0) {
                ends.append(at);
            }
            return true;
        }
        return addAny(scalar, kind, at, ends);
    }

private:
    enum class State { Normal, PictographExtended, PictographJoined, Regional };

    // Kept out of line so that add() stays small enough to be inlined.
    Q_NEVER_INLINE bool addAny(char32_t scalar, GraphemeKind kind, qsizetype at,
                               GraphemeEnds& ends);

    State m_state = State::Normal;
    bool m_lastPictograph = false;
    bool m_lastUncertain = false;
};

// The first `limit` grapheme ends of `text`, as QTextBoundaryFinder finds them, from a start of
// the text long enough for them.
GraphemeEnds graphemeEnds(QStringView text, qsizetype limit);

} // namespace quillmere::insights::ClaudeAutomation
