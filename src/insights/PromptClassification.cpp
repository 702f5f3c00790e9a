#include "insights/PromptClassification.h"

#include "base/TextArena.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kTemplateScalars = 64;
constexpr qsizetype kShortestTemplate = 40;
constexpr qsizetype kLabelLength = 80;
constexpr qsizetype kShortestSentence = 12;

bool isWhitespaceAndNewline(char32_t scalar)
{
    if (scalar < 0x80) {
        return scalar == u' ' || (scalar >= 0x09 && scalar <= 0x0D);
    }
    if (scalar == 0x85) {
        return true;
    }
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool isSpaceOrTab(char32_t scalar)
{
    if (scalar < 0x80) {
        return scalar == u' ' || scalar == u'\t';
    }
    return QChar::category(scalar) == QChar::Separator_Space;
}

bool isNewline(char32_t scalar)
{
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
           scalar == 0x2029;
}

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
Scalar multiByteScalarAt(QUtf8StringView text, qsizetype at)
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

// Most scalars of a prompt are ASCII: they take no call.
inline Scalar scalarAt(QUtf8StringView text, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(text.data()[at]);
    return lead < 0x80 ? Scalar{lead, at + 1} : multiByteScalarAt(text, at);
}

// The normalised text of a template key, hashed as it grows: lower case, runs of whitespace as
// one space, runs of digits as one "#", at most kTemplateScalars scalars, no trailing space.
class TemplateHasher {
public:
    bool isFull() const { return m_scalars >= kTemplateScalars; }

    // One scalar of the text, lowered as QString::toLower lowers it: one scalar at a time, the
    // dotted capital I becoming two.
    void addText(char32_t scalar)
    {
        if (scalar < 0x80) {
            addAscii(scalar >= u'A' && scalar <= u'Z' ? scalar + 0x20 : scalar);
            return;
        }
        if (scalar == 0x130) {
            addAscii(u'i');
            if (!isFull()) {
                add(0x307, QChar::Mark_NonSpacing);
            }
            return;
        }
        // One look at the character's category decides most scalars; only the categories that
        // hold capitals are lowered and looked at again.
        QChar::Category category = QChar::category(scalar);
        if (mayLower(scalar, category)) {
            scalar = QChar::toLower(scalar);
            if (scalar < 0x80) {
                addAscii(scalar);
                return;
            }
            category = QChar::category(scalar);
        }
        add(scalar, category);
    }

    TemplateKey key() const
    {
        // A pending space is the trailing one, dropped.
        const qsizetype scalars = m_scalars - (m_pendingSpace ? 1 : 0);
        return scalars < kShortestTemplate ? TemplateKey() : TemplateKey::fromValue(m_hash);
    }

private:
    enum class Kind { Whitespace, Digit, Other };

    // Whether QChar::toLower may change a scalar of `category`: capitals, title case, Roman
    // numerals and the circled letters.
    static bool mayLower(char32_t scalar, QChar::Category category)
    {
        return category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase ||
               category == QChar::Number_Letter ||
               (category == QChar::Symbol_Other && scalar >= 0x24B6 && scalar <= 0x24CF);
    }

    // Most prompts are mostly ASCII: the common case of add() and keep() in one small step.
    void addAscii(char32_t scalar)
    {
        const bool whitespace = scalar == u' ' || (scalar >= 0x09 && scalar <= 0x0D);
        const bool digit = scalar >= u'0' && scalar <= u'9';
        if (whitespace || digit || m_pendingSpace) {
            add(scalar, whitespace ? Kind::Whitespace : digit ? Kind::Digit : Kind::Other);
            return;
        }
        ++m_scalars;
        hashByte(scalar);
        m_previousWasWhitespace = false;
        m_previousWasDigit = false;
    }

    // REQUIRES: `scalar` is not ASCII.
    void add(char32_t scalar, QChar::Category category)
    {
        const bool whitespace = scalar == 0x85 || category == QChar::Separator_Space ||
                                category == QChar::Separator_Line ||
                                category == QChar::Separator_Paragraph;
        add(scalar, whitespace                               ? Kind::Whitespace
                    : category == QChar::Number_DecimalDigit ? Kind::Digit
                                                             : Kind::Other);
    }

    void add(char32_t scalar, Kind kind)
    {
        if (kind == Kind::Whitespace) {
            if (!m_previousWasWhitespace) {
                m_pendingSpace = true;
                ++m_scalars;
            }
            m_previousWasWhitespace = true;
            m_previousWasDigit = false;
        } else if (kind == Kind::Digit) {
            if (!m_previousWasDigit) {
                keep(u'#');
            }
            m_previousWasDigit = true;
            m_previousWasWhitespace = false;
        } else {
            keep(scalar);
            m_previousWasWhitespace = false;
            m_previousWasDigit = false;
        }
    }

    void keep(char32_t scalar)
    {
        if (m_pendingSpace) {
            hashByte(' ');
            m_pendingSpace = false;
        }
        ++m_scalars;
        // UTF-8, as QString::toUtf8 writes it: a lone surrogate becomes "?".
        if (scalar < 0x80) {
            hashByte(static_cast<unsigned char>(scalar));
        } else if (scalar < 0x800) {
            hashByte(0xC0 | (scalar >> 6));
            hashByte(0x80 | (scalar & 0x3F));
        } else if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            hashByte('?');
        } else if (scalar < 0x10000) {
            hashByte(0xE0 | (scalar >> 12));
            hashByte(0x80 | ((scalar >> 6) & 0x3F));
            hashByte(0x80 | (scalar & 0x3F));
        } else {
            hashByte(0xF0 | (scalar >> 18));
            hashByte(0x80 | ((scalar >> 12) & 0x3F));
            hashByte(0x80 | ((scalar >> 6) & 0x3F));
            hashByte(0x80 | (scalar & 0x3F));
        }
    }

    void hashByte(char32_t byte)
    {
        m_hash ^= byte;
        m_hash *= 0x100000001b3ULL;
    }

    quint64 m_hash = 0xcbf29ce484222325ULL;
    qsizetype m_scalars = 0;
    bool m_pendingSpace = false;
    bool m_previousWasWhitespace = true; // leading whitespace is dropped
    bool m_previousWasDigit = false;
};

template <typename View>
TemplateKey templateKeyOf(View text)
{
    TemplateHasher hasher;
    for (qsizetype at = 0; at < text.size() && !hasher.isFull();) {
        const Scalar scalar = scalarAt(text, at);
        hasher.addText(scalar.value);
        at = scalar.next;
    }
    return hasher.key();
}

// Where the text starts after leading whitespace and newlines; text.size() when it is blank.
template <typename View>
qsizetype firstNonWhitespace(View text)
{
    for (qsizetype at = 0; at < text.size();) {
        const Scalar scalar = scalarAt(text, at);
        if (!isWhitespaceAndNewline(scalar.value)) {
            return at;
        }
        at = scalar.next;
    }
    return text.size();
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
GraphemeKind graphemeKindOf(char32_t scalar, QChar::Category category)
{
    if (scalar == 0x200D) {
        return GraphemeKind::Joiner;
    }
    if (scalar >= 0x1F1E6 && scalar <= 0x1F1FF) {
        return GraphemeKind::RegionalIndicator;
    }
    if (scalar >= 0x1F3FB && scalar <= 0x1F3FF) {
        return GraphemeKind::Extend; // skin tones
    }
    if ((scalar >= 0x0900 && scalar <= 0x11FF) || (scalar >= 0x1700 && scalar <= 0x1CFF) ||
        (scalar >= 0xA800 && scalar <= 0xABFF) || (scalar >= 0xAC00 && scalar <= 0xD7FF) ||
        scalar == 0xFF9E || scalar == 0xFF9F || (scalar >= 0x10000 && scalar < 0x1F000) ||
        (scalar > 0x1FAFF && scalar < 0x20000) || scalar > 0x3FFFF) {
        return GraphemeKind::Unknown;
    }
    switch (category) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return GraphemeKind::Extend;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Separator_Space:
        return GraphemeKind::Plain;
    default:
        return GraphemeKind::Unknown;
    }
}

GraphemeKind graphemeKindOf(char32_t scalar)
{
    if (scalar < 0x80) {
        return scalar >= 0x20 && scalar < 0x7F ? GraphemeKind::Plain : GraphemeKind::Unknown;
    }
    return graphemeKindOf(scalar, QChar::category(scalar));
}

// Emoji that surely are Extended_Pictographic: a joiner between two of them joins them.
bool isSurelyPictographic(char32_t scalar)
{
    return (scalar >= 0x1F300 && scalar <= 0x1F3FA) || (scalar >= 0x1F400 && scalar <= 0x1F53D) ||
           (scalar >= 0x1F546 && scalar <= 0x1F64F) || (scalar >= 0x1F680 && scalar <= 0x1F6FF) ||
           (scalar >= 0x1F90C && scalar <= 0x1F93A) || (scalar >= 0x1F93C && scalar <= 0x1F945) ||
           (scalar >= 0x1F947 && scalar <= 0x1F9FF);
}

// Where other Extended_Pictographic characters may stand (©, ®, arrows, dingbats, other
// emoji): next to a joiner, such a character is left to QTextBoundaryFinder.
bool mayBePictographic(char32_t scalar)
{
    return scalar == 0xA9 || scalar == 0xAE || (scalar >= 0x203C && scalar <= 0x3299) ||
           (scalar >= 0x1F000 && scalar <= 0x1FFFD);
}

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
    Q_NEVER_INLINE bool addAny(char32_t scalar, GraphemeKind kind, qsizetype at, GraphemeEnds& ends)
    {
        if (kind == GraphemeKind::Unknown) {
            return false;
        }
        const bool pictograph = kind == GraphemeKind::Plain && isSurelyPictographic(scalar);
        const bool uncertain =
            kind == GraphemeKind::Plain && !pictograph && mayBePictographic(scalar);
        const bool extends = kind == GraphemeKind::Extend || kind == GraphemeKind::Joiner;
        bool joins = at == 0 || extends;
        bool handled = false;
        switch (m_state) {
        case State::Normal:
            break;
        case State::PictographExtended:
            handled = extends;
            m_state = kind == GraphemeKind::Extend   ? State::PictographExtended
                      : kind == GraphemeKind::Joiner ? State::PictographJoined
                                                     : State::Normal;
            break;
        case State::PictographJoined:
            if (uncertain) {
                return false;
            }
            joins = joins || pictograph;
            handled = pictograph;
            m_state = State::Normal;
            break;
        case State::Regional:
            joins = joins || kind == GraphemeKind::RegionalIndicator;
            handled = kind == GraphemeKind::RegionalIndicator;
            m_state = State::Normal;
            break;
        }
        if (!handled) {
            // The finder starts no pair of regional indicators right after an emoji: whether the
            // last scalar was one decides, so the doubtful cases are left to it.
            if (m_lastUncertain && (extends || kind == GraphemeKind::RegionalIndicator)) {
                return false;
            }
            if (m_lastPictograph) {
                m_state = kind == GraphemeKind::Extend   ? State::PictographExtended
                          : kind == GraphemeKind::Joiner ? State::PictographJoined
                                                         : m_state;
            } else if (kind == GraphemeKind::RegionalIndicator) {
                m_state = State::Regional;
            }
        }
        if (!joins) {
            ends.append(at);
        }
        m_lastPictograph = pictograph;
        m_lastUncertain = uncertain;
        return true;
    }

    State m_state = State::Normal;
    bool m_lastPictograph = false;
    bool m_lastUncertain = false;
};

// The first `limit` grapheme ends of `text` as GraphemeScanner finds them; std::nullopt when the
// finder must decide. Reads one scalar past the `limit`-th end at most.
std::optional<GraphemeEnds> knownGraphemeEnds(QStringView text, qsizetype limit)
{
    GraphemeEnds ends;
    GraphemeScanner scanner;
    for (qsizetype at = 0; at < text.size();) {
        const Scalar scalar = scalarAt(text, at);
        if (!scanner.add(scalar.value, graphemeKindOf(scalar.value), at, ends)) {
            return std::nullopt;
        }
        if (ends.size() == limit) {
            return ends;
        }
        at = scalar.next;
    }
    if (!text.isEmpty()) {
        ends.append(text.size());
    }
    return ends;
}

GraphemeEnds graphemeEnds(QStringView text, qsizetype limit)
{
    GraphemeEnds ends;
    const qsizetype looked = std::min(text.size(), limit + 1);
    if (std::all_of(text.begin(), text.begin() + looked,
                    [](QChar character) { return character.unicode() < 0x80; })) {
        const qsizetype count = std::min(text.size(), limit);
        for (qsizetype end = 1; end <= count; ++end) {
            ends.append(end);
        }
        return ends;
    }
    if (std::optional<GraphemeEnds> known = knownGraphemeEnds(text, limit)) {
        return std::move(*known);
    }
    for (qsizetype read = std::min(text.size(), 4 * (limit + 1));;
         read = std::min(text.size(), read * 4)) {
        ends.clear();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), read);
        while (ends.size() < limit) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || (next == read && read < text.size())) {
                break;
            }
            ends.append(next);
        }
        if (ends.size() == limit || read == text.size()) {
            return ends;
        }
    }
}

// Whether `ends` (graphemeEnds(label, kLabelLength + 1)) show that `label`, the start of a
// longer one, decides the label: its first kLabelLength + 1 characters end before its own end,
// so none of their boundaries depends on what follows. Then no sentence that ends further on
// can change the result (it would be longer than a label), and the cut falls where it falls in
// the whole line.
bool isEnoughOf(const QString& label, const GraphemeEnds& ends)
{
    return ends.size() > kLabelLength && ends.at(kLabelLength) < label.size();
}

// How much of `joined`, the joined words of a line or a start of them that isEnoughOf(), makes
// the label: its first sentence when that has 12 characters or more, else all of it, cut to
// kLabelLength characters and then at its last space. `ends` as isEnoughOf() takes them. A
// sentence's characters are the label's that end before it, and its last one, which its end
// cuts.
qsizetype labelLength(QStringView joined, const GraphemeEnds& ends)
{
    qsizetype length = joined.size();
    qsizetype characters = ends.size();
    const std::u16string_view units(joined.utf16(), static_cast<std::size_t>(joined.size()));
    const std::size_t sentence = units.find(u". ");
    const qsizetype sentenceEnd =
        sentence == std::u16string_view::npos ? -1 : static_cast<qsizetype>(sentence);
    if (sentenceEnd > 0) {
        const qsizetype within =
            std::lower_bound(ends.begin(), ends.end(), sentenceEnd) - ends.begin();
        if (within + 1 >= kShortestSentence) {
            length = sentenceEnd;
            characters = within + 1;
        }
    }
    if (characters <= kLabelLength) {
        return length;
    }
    // The sentence, if any, ends past the cut: the first characters' ends stand.
    length = ends.at(kLabelLength - 1);
    const std::size_t lastSpace = units.substr(0, static_cast<std::size_t>(length)).rfind(u' ');
    return lastSpace != std::u16string_view::npos ? static_cast<qsizetype>(lastSpace) : length;
}

bool isLeadingMark(char32_t scalar)
{
    return scalar == u'#' || scalar == u'*' || scalar == u'>' || scalar == u'-' || scalar == u'_' ||
           scalar == u'`';
}

// Where the first line that holds more than spaces and tabs starts, split at every kind of line
// break; text.size() when there is none. Leading spaces never reach a label, so the line is read
// from its first other character.
template <typename View>
qsizetype labelLineStart(View text)
{
    for (qsizetype at = 0; at < text.size();) {
        const Scalar scalar = scalarAt(text, at);
        if (!isNewline(scalar.value) && !isSpaceOrTab(scalar.value)) {
            return at;
        }
        at = scalar.next;
    }
    return text.size();
}

// Room for kLabelLength + 2 characters of a few code units each.
constexpr qsizetype kLabelRoom = 512;

// A label's UTF-16 text: in `room` when worked out in one pass, else in `general`.
struct LabelUnits {
    std::array<char16_t, kLabelRoom> room;
    QString general;
    QStringView view;
};

// Outcome of directLabelOf(): whether the text needs the general path.
enum class DirectLabel { Label, NoLabel, Undecided };

// The label worked out in one pass over the line from `start` (labelLineStart()), without a copy
// of it: each scalar is classed once, its words are joined as it comes and their grapheme ends
// found up to the start of the character after the kLabelLength + 1-th. Undecided at a scalar
// whose grapheme GraphemeScanner leaves to the finder (controls, Hangul, the Indic and Thai
// scripts, ...) and at characters of very many marks. The label is left in `out.room`.
template <typename View>
DirectLabel directLabelOf(View text, qsizetype start, LabelUnits& out)
{
    std::array<char16_t, kLabelRoom>& joined = out.room;
    qsizetype size = 0;
    GraphemeEnds ends;
    GraphemeScanner graphemes;
    enum class Step { Next, Full, Undecided };
    const auto write = [&](char32_t scalar, GraphemeKind kind) {
        if (!graphemes.add(scalar, kind, size, ends) || size + 2 > kLabelRoom) {
            return Step::Undecided;
        }
        if (QChar::requiresSurrogates(scalar)) {
            joined[static_cast<std::size_t>(size++)] = QChar::highSurrogate(scalar);
            joined[static_cast<std::size_t>(size++)] = QChar::lowSurrogate(scalar);
        } else {
            joined[static_cast<std::size_t>(size++)] = static_cast<char16_t>(scalar);
        }
        return ends.size() > kLabelLength ? Step::Full : Step::Next;
    };
    // write() for a printable ASCII character or a space while the scanner is plain.
    const auto writePlain = [&](char16_t unit) {
        ends.append(size);
        if (size + 2 > kLabelRoom) {
            return Step::Undecided;
        }
        joined[static_cast<std::size_t>(size++)] = unit;
        return ends.size() > kLabelLength ? Step::Full : Step::Next;
    };
    bool stripping = true; // the leading marks and spaces of the joined words
    bool spacePending = false;
    Step step = Step::Next;
    for (qsizetype at = start; at < text.size() && step == Step::Next;) {
        const Scalar scalar = scalarAt(text, at);
        at = scalar.next;
        const char32_t value = scalar.value;
        // Spaces as QChar::isSpace() tells them, from the one category lookup kinds need too.
        GraphemeKind kind = GraphemeKind::Plain;
        bool space = false;
        if (value < 0x80) {
            if (value >= 0x0A && value <= 0x0D) {
                break;
            }
            space = value == u' ' || value == u'\t';
            kind = value >= 0x20 && value < 0x7F ? GraphemeKind::Plain : GraphemeKind::Unknown;
        } else {
            if (isNewline(value)) {
                break;
            }
            const QChar::Category category = QChar::category(value);
            space = category == QChar::Separator_Space || category == QChar::Separator_Line ||
                    category == QChar::Separator_Paragraph;
            kind = graphemeKindOf(value, category);
        }
        if (space) {
            spacePending = !stripping;
            continue;
        }
        if (spacePending) {
            spacePending = false;
            step = write(u' ', GraphemeKind::Plain);
            if (step != Step::Next) {
                break;
            }
        }
        if (stripping && isLeadingMark(value)) {
            continue;
        }
        stripping = false;
        step = write(value, kind);
        // The printable ASCII words that follow, most of a prompt, as write() takes them: while
        // the scanner is plain (such characters keep it so) each is a grapheme of its own, and a
        // single space between two of them is written before the second.
        if (step != Step::Next || !graphemes.isPlain()) {
            continue;
        }
        while (at < text.size()) {
            char32_t unit = scalarAt(text, at).value;
            if (unit == u' ' && at + 1 < text.size()) {
                const char32_t after = scalarAt(text, at + 1).value;
                if (after <= u' ' || after >= 0x7F) {
                    break;
                }
                step = writePlain(u' ');
                if (step != Step::Next) {
                    break;
                }
                ++at;
                unit = after;
            } else if (unit <= u' ' || unit >= 0x7F) {
                break;
            }
            ++at;
            step = writePlain(static_cast<char16_t>(unit));
            if (step != Step::Next) {
                break;
            }
        }
    }
    if (step == Step::Undecided) {
        return DirectLabel::Undecided;
    }
    if (size == 0) {
        return DirectLabel::NoLabel;
    }
    if (step == Step::Next) {
        ends.append(size);
    }
    out.view = QStringView(joined.data(), labelLength(QStringView(joined.data(), size), ends));
    return DirectLabel::Label;
}

// The label's text from `text`[start, end), a line's start: its words (split where QChar::isSpace
// says) joined by single spaces, without leading marks. Written as UTF-16 straight from the
// view, without a copy of the line.
template <typename View>
QString joinedWords(View text, qsizetype start, qsizetype end)
{
    QString joined(end - start, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(joined.data());
    char16_t* out = begin;
    bool spacePending = false;
    bool stripping = true; // the leading marks and spaces of the joined words
    for (qsizetype at = start; at < end;) {
        const Scalar scalar = scalarAt(text, at);
        at = scalar.next;
        if (QChar::isSpace(scalar.value)) {
            spacePending = !stripping;
            continue;
        }
        if (spacePending) {
            spacePending = false;
            *out++ = u' ';
        }
        if (stripping && isLeadingMark(scalar.value)) {
            continue;
        }
        stripping = false;
        if (QChar::requiresSurrogates(scalar.value)) {
            *out++ = QChar::highSurrogate(scalar.value);
            *out++ = QChar::lowSurrogate(scalar.value);
        } else {
            *out++ = static_cast<char16_t>(scalar.value);
        }
    }
    joined.truncate(out - begin);
    return joined;
}

// Leaves the label of `text` in `out.view`; false when it has none.
template <typename View>
bool labelUnitsOf(View text, LabelUnits& out)
{
    const qsizetype lineStart = labelLineStart(text);
    if (lineStart == text.size()) {
        return false;
    }
    switch (directLabelOf(text, lineStart, out)) {
    case DirectLabel::Label:
        return true;
    case DirectLabel::NoLabel:
        return false;
    case DirectLabel::Undecided:
        break;
    }
    // Only as much of the line as the label can reach: read a start of it, and a longer one
    // while that start leaves the label open.
    for (qsizetype budget = 256;; budget *= 4) {
        qsizetype end = lineStart;
        bool wholeLine = true;
        while (end < text.size()) {
            if (end - lineStart >= budget) {
                wholeLine = false;
                break;
            }
            const Scalar scalar = scalarAt(text, end);
            if (isNewline(scalar.value)) {
                break;
            }
            end = scalar.next;
        }
        QString joined = joinedWords(text, lineStart, end);
        const GraphemeEnds ends = graphemeEnds(joined, kLabelLength + 1);
        if (wholeLine || isEnoughOf(joined, ends)) {
            if (joined.isEmpty()) {
                return false;
            }
            joined.truncate(labelLength(joined, ends));
            out.general = std::move(joined);
            out.view = out.general;
            return true;
        }
    }
}

// Whether `text` starts with the ASCII `prefix`, compared scalar by scalar: no view is
// converted to another encoding.
template <typename View>
bool startsWithAscii(View text, std::string_view prefix)
{
    qsizetype at = 0;
    for (const char expected : prefix) {
        if (at >= text.size()) {
            return false;
        }
        const Scalar scalar = scalarAt(text, at);
        if (scalar.value != static_cast<unsigned char>(expected)) {
            return false;
        }
        at = scalar.next;
    }
    return true;
}

// Whether a word of a label looks like a secret: "sk-…", or 20 or more ASCII letters, digits,
// "-" and "_" with a digit among them.
bool isKeyLikeWord(QStringView word)
{
    // Compared unit by unit: the call startsWith() makes cost more than the word's test.
    if (word.size() >= 3 && word[0] == u's' && word[1] == u'k' && word[2] == u'-') {
        return true;
    }
    if (word.size() < 20) {
        return false;
    }
    bool hasDigit = false;
    for (const QChar c : word) {
        const char16_t code = c.unicode();
        const bool digit = code >= u'0' && code <= u'9';
        const bool letter = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z');
        if (!digit && !letter && code != u'-' && code != u'_') {
            return false;
        }
        hasDigit = hasDigit || digit;
    }
    return hasDigit;
}

// Labels travel to the widgets, the phone and other computers: a pasted key never does. Words
// are the pieces between single spaces; a label without such a word is returned as it is.
QString withoutKeyLikeWords(const QString& label)
{
    QString result;
    qsizetype copied = 0; // label[0, copied) is in `result`
    // Every label passes here, most of them short: the spaces are found inline.
    const char16_t* const units = reinterpret_cast<const char16_t*>(label.utf16());
    const qsizetype size = label.size();
    for (qsizetype start = 0; start <= size;) {
        qsizetype end = start;
        while (end < size && units[end] != u' ') {
            ++end;
        }
        if (isKeyLikeWord(QStringView(label).sliced(start, end - start))) {
            result.append(QStringView(label).sliced(copied, start - copied));
            result.append(u'\u2026');
            copied = end;
        }
        start = end + 1;
    }
    if (copied == 0) {
        return label;
    }
    result.append(QStringView(label).sliced(copied));
    return result;
}

// Writes withoutKeyLikeWords(label) as UTF-8 to `out`, as QString::toUtf8() writes it (a lone
// surrogate becomes "?"), at most three bytes a unit of `label`; returns the end. Each word is
// written as it is read, and written again as "…" when it turns out to look like a key.
char* writeUtf8WithoutKeyLikeWords(QStringView label, char* out)
{
    const char16_t* unit = reinterpret_cast<const char16_t*>(label.utf16());
    const char16_t* const end = unit + label.size();
    const char16_t* wordStart = unit;
    char* wordOut = out;
    for (;;) {
        if (unit == end || *unit == u' ') {
            if (isKeyLikeWord(QStringView(wordStart, unit - wordStart))) {
                // U+2026, in no more bytes than the word had: a hidden word has three or more.
                out = wordOut;
                *out++ = '\xE2';
                *out++ = '\x80';
                *out++ = '\xA6';
            }
            if (unit == end) {
                return out;
            }
            *out++ = ' ';
            wordStart = ++unit;
            wordOut = out;
            continue;
        }
        const char32_t value = *unit++;
        if (value < 0x80) {
            *out++ = static_cast<char>(value);
        } else if (value < 0x800) {
            *out++ = static_cast<char>(0xC0 | (value >> 6));
            *out++ = static_cast<char>(0x80 | (value & 0x3F));
        } else if (!QChar::isSurrogate(value)) {
            *out++ = static_cast<char>(0xE0 | (value >> 12));
            *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (value & 0x3F));
        } else if (QChar::isHighSurrogate(value) && unit != end && QChar::isLowSurrogate(*unit)) {
            const char32_t scalar = QChar::surrogateToUcs4(static_cast<char16_t>(value), *unit++);
            *out++ = static_cast<char>(0xF0 | (scalar >> 18));
            *out++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
        } else {
            *out++ = '?';
        }
    }
}

} // namespace

bool isHeadlessEntrypoint(QAnyStringView entrypoint)
{
    return entrypoint == QLatin1StringView("sdk-cli") ||
           entrypoint == QLatin1StringView("claude-code-github-action");
}

std::optional<TemplateKey> classifyUserLine(const UserLine& line)
{
    if (line.hasToolUseResult || line.isMeta || line.isCompactSummary ||
        line.isVisibleInTranscriptOnly || line.promptSourceIsSystem ||
        line.originIsTaskNotification || !line.promptText) {
        return std::nullopt;
    }
    return line.promptText->visit([](auto whole) -> std::optional<TemplateKey> {
        // Whitespace around a prompt never changes its key: the key drops it too.
        const auto text = whole.sliced(firstNonWhitespace(whole));
        if (text.isEmpty() || startsWithAscii(text, "<") ||
            startsWithAscii(text, "[Request interrupted") ||
            startsWithAscii(text, "This session is being continued from a previous conversation")) {
            return std::nullopt;
        }
        if (startsWithAscii(text, "[User attached")) {
            return TemplateKey();
        }
        return templateKeyOf(text);
    });
}

TemplateKey templateKey(QAnyStringView text)
{
    return text.visit([](auto view) { return templateKeyOf(view); });
}

std::optional<QString> promptLabel(QAnyStringView text)
{
    LabelUnits units;
    if (!text.visit([&units](auto view) { return labelUnitsOf(view, units); })) {
        return std::nullopt;
    }
    const QString label = units.general.isNull() ? units.view.toString() : std::move(units.general);
    return withoutKeyLikeWords(label);
}

std::optional<QByteArray> promptLabelUtf8(QAnyStringView text, base::TextArena* texts)
{
    LabelUnits units;
    if (!text.visit([&units](auto view) { return labelUnitsOf(view, units); })) {
        return std::nullopt;
    }
    // Written on the stack first, so the bytes are allocated once at their size.
    std::array<char, 3 * kLabelRoom> room;
    std::unique_ptr<char[]> heap;
    const auto needed = static_cast<std::size_t>(3 * units.view.size());
    char* const begin =
        needed <= room.size() ? room.data() : (heap = std::make_unique<char[]>(needed)).get();
    const char* const end = writeUtf8WithoutKeyLikeWords(units.view, begin);
    if (texts) {
        return texts->bytes(QByteArrayView(begin, end));
    }
    return QByteArray(begin, end - begin);
}

QList<TemplateKey> delegatedPrompts(const QList<ToolCall>& calls)
{
    QList<TemplateKey> keys;
    for (const ToolCall& call : calls) {
        if (call.name == QLatin1StringView("WebFetch") || call.name == QLatin1StringView("Agent") ||
            call.name == QLatin1StringView("Task")) {
            continue;
        }
        for (const std::optional<QAnyStringView>* field :
             {&call.prompt, &call.message, &call.task}) {
            if (!*field) {
                continue;
            }
            const TemplateKey key = templateKey(**field);
            if (!key.isEmpty()) {
                keys.append(key);
            }
        }
    }
    return keys;
}

} // namespace quillmere::insights::ClaudeAutomation
