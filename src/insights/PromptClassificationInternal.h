#pragma once

#include <QChar>
#include <QLatin1StringView>
#include <QStringView>
#include <QUtf8StringView>
#include <QtGlobal>

#include <array>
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
// such scalars of a prompt take two or three bytes.
Scalar multiByteScalarAt(QUtf8StringView text, qsizetype at);

// Most scalars of a prompt are ASCII: they take no call.
inline Scalar scalarAt(QUtf8StringView text, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(text.data()[at]);
    return lead < 0x80 ? Scalar{lead, at + 1} : multiByteScalarAt(text, at);
}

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
    void append(qsizetype end)
    {
        // No caller asks for more; one that did would get the first ends only.
        Q_ASSERT(m_size < kCapacity);
        if (m_size < kCapacity) {
            m_ends[static_cast<std::size_t>(m_size++)] = end;
        }
    }

private:
    std::array<qsizetype, kCapacity> m_ends;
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
    // Whether a plain character below U+2000 other than U+00A9 and U+00AE starts a grapheme of
    // its own.
    bool isPlain() const
    {
        return m_state == State::Normal && !m_lastPictograph && !m_lastUncertain;
    }

    // Takes the scalar of `kind` that starts at `at` (code units into the text, 0 for the first)
    // and appends to `ends` the end of the grapheme it closes, if any. false when the finder
    // must decide: the ends found so far stand, but no further ones can be found here.
    bool add(char32_t scalar, GraphemeKind kind, qsizetype at, GraphemeEnds& ends)
    {
        // Most scalars are letters after letters: each starts a grapheme of its own.
        if (scalar < 0x2000 && kind == GraphemeKind::Plain && m_state == State::Normal &&
            !m_lastPictograph && !m_lastUncertain && scalar != 0xA9 && scalar != 0xAE) {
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
