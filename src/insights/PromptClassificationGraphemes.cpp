// Grapheme ends: worked out here for the scripts and emoji whose boundaries are known for sure,
// else found by QTextBoundaryFinder.
#include "base/Characters.h"
#include "insights/PromptClassificationInternal.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// Emoji that surely are Extended_Pictographic: a joiner between two of them joins them.
bool isSurelyPictographic(char32_t scalar)
{
    // The skin tones U+1F3FB to U+1F3FF fall in a gap between these ranges, as graphemeKindOf()
    // makes them Extend. Every range lies inside the last span of mayBePictographic(), so a caller
    // that needs to tell the two apart asks this first.
    return (scalar >= 0x1F300 && scalar <= 0x1F3FA) || (scalar >= 0x1F400 && scalar <= 0x1F53D) ||
           (scalar >= 0x1F546 && scalar <= 0x1F64F) || (scalar >= 0x1F680 && scalar <= 0x1F6FF) ||
           (scalar >= 0x1F90C && scalar <= 0x1F93A) || (scalar >= 0x1F93C && scalar <= 0x1F945) ||
           (scalar >= 0x1F947 && scalar <= 0x1F9FF);
}

// Where other Extended_Pictographic characters may stand (©, ®, arrows, dingbats, other
// emoji): next to a joiner, such a character is left to QTextBoundaryFinder.
bool mayBePictographic(char32_t scalar)
{
    // The wide span takes in plain letters too: U+3042 counts as uncertain, so it misses the short
    // path of GraphemeScanner::add(), and an extender or joiner right after it sends the text to
    // the finder.
    return scalar == 0xA9 || scalar == 0xAE || (scalar >= 0x203C && scalar <= 0x3299) ||
           (scalar >= 0x1F000 && scalar <= 0x1FFFD);
}

} // namespace

GraphemeKind graphemeKindOf(char32_t scalar, QChar::Category category)
{
    // Tested ahead of the category: U+200D is a format character, which the switch below would
    // call Unknown.
    if (scalar == 0x200D) {
        return GraphemeKind::Joiner;
    }
    // By category these are ordinary symbols and would come out Plain, so flags would never pair.
    if (scalar >= 0x1F1E6 && scalar <= 0x1F1FF) {
        return GraphemeKind::RegionalIndicator;
    }
    if (scalar >= 0x1F3FB && scalar <= 0x1F3FF) {
        return GraphemeKind::Extend; // skin tones
    }
    // Must come before the switch, since many letters here join their neighbours although their
    // category looks plain: U+FF9E is a modifier letter, yet it extends the character before it.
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
    // Spacing marks, controls, format characters, lone surrogates and unassigned code points end
    // here.
    default:
        return GraphemeKind::Unknown;
    }
}

namespace traits {
namespace {

// Whether QChar::toLower may change a scalar of `category`: capitals, title case, Roman
// numerals and the circled letters.
bool mayLower(char32_t scalar, QChar::Category category)
{
    // Answering true too often costs only an extra lowering in addText(); a false for a capital
    // would leave it as it is in the template key.
    return category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase ||
           category == QChar::Number_Letter ||
           (category == QChar::Symbol_Other && scalar >= 0x24B6 && scalar <= 0x24CF);
}

unsigned char traitsOf(char32_t scalar)
{
    const QChar::Category category = QChar::category(scalar);
    const GraphemeKind kind = graphemeKindOf(scalar, category);
    const bool simplePlain =
        kind == GraphemeKind::Plain && !isSurelyPictographic(scalar) && !mayBePictographic(scalar);
    // U+0085 is a control by category, so it has to be named.
    const bool whitespace = scalar == 0x85 || category == QChar::Separator_Space ||
                            category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
    // The kind's values, 0 to 4, fit the three bits of kKind. U+00E9 gives 0x28 (Plain is 0, with
    // kKnown and kSimplePlain); U+00C9 adds kMayLower and gives 0xA8.
    return static_cast<unsigned char>(
        static_cast<unsigned char>(kind) | kKnown | (simplePlain ? kSimplePlain : 0) |
        (whitespace ? kWhitespace : 0) | (category == QChar::Number_DecimalDigit ? kDigit : 0) |
        (mayLower(scalar, category) ? kMayLower : 0));
}

} // namespace

// Static storage starts as zeros, and a zero lacks kKnown, so of() calls learn() for it.
std::atomic<unsigned char> remembered[kRemembered];

unsigned char learn(char32_t scalar)
{
    const unsigned char bits = traitsOf(scalar);
    // Scalars from kRemembered up have no slot and are worked out at each call.
    if (scalar < kRemembered) {
        // Relaxed order is enough: each byte stands alone and no other data is published through
        // it.
        remembered[scalar].store(bits, std::memory_order_relaxed);
    }
    return bits;
}

} // namespace traits

GraphemeKind graphemeKindOf(char32_t scalar)
{
    if (scalar < 0x80) {
        return scalar >= 0x20 && scalar < 0x7F ? GraphemeKind::Plain : GraphemeKind::Unknown;
    }
    return graphemeKindOf(scalar, QChar::category(scalar));
}

// Updates the state by the scalar before, then opens a new state unless that one already used the
// scalar up. For U+1F469 U+200D U+1F4BB, at units 0, 2 and 3, the joiner sets PictographJoined and
// the second emoji joins, so nothing is appended and the caller closes one grapheme at 5.
bool GraphemeScanner::addAny(char32_t scalar, GraphemeKind kind, qsizetype at, GraphemeEnds& ends)
{
    if (kind == GraphemeKind::Unknown) {
        return false;
    }
    const bool pictograph = kind == GraphemeKind::Plain && isSurelyPictographic(scalar);
    const bool uncertain = kind == GraphemeKind::Plain && !pictograph && mayBePictographic(scalar);
    const bool extends = kind == GraphemeKind::Extend || kind == GraphemeKind::Joiner;
    // The first scalar has no grapheme before it to close, so it counts as joining and no end is
    // written at 0.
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
    // The second indicator completes the pair and resets the state. Four of them at 0, 2, 4 and 6
    // therefore give ends 4 and 8.
    case State::Regional:
        joins = joins || kind == GraphemeKind::RegionalIndicator;
        handled = kind == GraphemeKind::RegionalIndicator;
        m_state = State::Normal;
        break;
    }
    // Without this guard the second indicator of a pair would set Regional again, and a third
    // would wrongly join them.
    if (!handled) {
        // The finder starts no pair of regional indicators right after an emoji: whether the
        // last scalar was one decides, so the doubtful cases are left to it.
        if (m_lastUncertain && (extends || kind == GraphemeKind::RegionalIndicator)) {
            return false;
        }
        // After an emoji at 0, indicators at 2, 4 and 6 give ends 2, 4 and 8: the first leaves the
        // state Normal, and the next one opens the pair.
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
    // Both flags describe the last scalar alone. The short path in add() may skip them because it
    // runs only when both are already false.
    m_lastPictograph = pictograph;
    m_lastUncertain = uncertain;
    return true;
}

namespace {

// The first `limit` grapheme ends of `text` as GraphemeScanner finds them; std::nullopt when the
// finder must decide. Reads one scalar past the `limit`-th end at most.
std::optional<GraphemeEnds> knownGraphemeEnds(QStringView text, qsizetype limit)
{
    GraphemeEnds ends;
    GraphemeScanner scanner;
    for (qsizetype at = 0; at < text.size();) {
        const Scalar scalar = scalarAt(text, at);
        const GraphemeKind kind = graphemeKindOf(scalar.value);
        // ASCII is answered from its kind, because traits::of() must not be asked about it.
        const bool simplePlain = scalar.value < 0x80
                                     ? kind == GraphemeKind::Plain
                                     : (traits::of(scalar.value) & traits::kSimplePlain);
        if (!scanner.add(scalar.value, kind, simplePlain, at, ends)) {
            return std::nullopt;
        }
        // An end is known only once the scalar after it has been read, hence the one scalar past
        // the limit.
        if (ends.size() == limit) {
            return ends;
        }
        at = scalar.next;
    }
    // Nothing follows the last grapheme to close it, so the text's end does. The loop left fewer
    // than `limit` ends, so there is room for this one; an empty text has none.
    if (!text.isEmpty()) {
        ends.append(text.size());
    }
    return ends;
}

} // namespace

GraphemeEnds graphemeEnds(QStringView text, qsizetype limit)
{
    GraphemeEnds ends;
    // One unit past the limit is checked because a mark there would lengthen the last character:
    // "abc" followed by U+0301 with limit 3 must give 1, 2 and 4, not 1, 2 and 3.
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
    // `ends` is still empty here: what knownGraphemeEnds() found before giving up was dropped with
    // its own list, so the finder starts from the beginning of the text.
    base::characterEnds(text, limit, 4 * (limit + 1), ends);
    return ends;
}

} // namespace quillmere::insights::ClaudeAutomation
