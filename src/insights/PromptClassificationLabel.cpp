// A prompt's label: the first sentence of its first line, cut to a label's length, without words
// that look like keys.
#include "base/TextArena.h"
#include "insights/PromptClassification.h"
#include "insights/PromptClassificationInternal.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// Eight bytes of a text at once, the first the lowest, each flagged in its high bit. Runs of
// plain ASCII words are most of most prompts: they are read a word of bytes at a time.
namespace ascii {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t load(const char* bytes)
{
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The bytes equal to `byte`, exactly.
inline std::uint64_t equal(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t x = word ^ (kOnes * byte);
    return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// The bytes from `low` to `high` (both below 0x80).
inline std::uint64_t within(std::uint64_t word, unsigned char low, unsigned char high)
{
    // Each sum stays within its byte: the high bits are set aside first.
    const std::uint64_t low7 = word & ~kHighs;
    const std::uint64_t atLeastLow = low7 + kOnes * (0x80 - low);
    const std::uint64_t aboveHigh = low7 + kOnes * (0x7F - high);
    return atLeastLow & ~aboveHigh & ~word & kHighs;
}

// The eight bytes of `word` as eight UTF-16 code units at `out`. REQUIRES: all are ASCII.
inline void widen(std::uint64_t word, char16_t* out)
{
    const auto spread = [](std::uint64_t half) {
        half = (half | (half << 16)) & 0x0000FFFF0000FFFFULL;
        return (half | (half << 8)) & 0x00FF00FF00FF00FFULL;
    };
    const std::uint64_t low = spread(word & 0xFFFFFFFFULL);
    const std::uint64_t high = spread(word >> 32);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
}

// How many bytes of `word` from the first are words: bytes flagged in `wordBytes`, and single
// spaces each followed by such a byte (the last byte is never such a space).
inline qsizetype wordRun(std::uint64_t wordBytes, std::uint64_t word)
{
    const std::uint64_t spaces = equal(word, ' ') & (wordBytes >> 8);
    const std::uint64_t run = wordBytes | spaces;
    return static_cast<qsizetype>(std::countr_zero(~run & kHighs) / 8);
}

} // namespace ascii

constexpr qsizetype kShortestSentence = 12;

bool isNewline(char32_t scalar)
{
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
           scalar == 0x2029;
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
// cuts. `sentenceEnd` is where the first ". " of `joined` starts, -1 when there is none.
qsizetype labelLength(QStringView joined, const GraphemeEnds& ends, qsizetype sentenceEnd)
{
    qsizetype length = joined.size();
    qsizetype characters = ends.size();
    const std::u16string_view units(joined.utf16(), static_cast<std::size_t>(joined.size()));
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

// Where the first ". " of `joined` starts; -1 when there is none.
qsizetype firstSentenceEnd(QStringView joined)
{
    const std::size_t at =
        std::u16string_view(joined.utf16(), static_cast<std::size_t>(joined.size())).find(u". ");
    return at == std::u16string_view::npos ? -1 : static_cast<qsizetype>(at);
}

// A code unit of `text`: ASCII stands for itself in every encoding, and any other unit for no
// ASCII character.
inline char32_t codeUnitAt(QUtf8StringView text, qsizetype at)
{
    return static_cast<unsigned char>(text.data()[at]);
}

inline char32_t codeUnitAt(QLatin1StringView text, qsizetype at)
{
    return static_cast<unsigned char>(text.data()[at]);
}

inline char32_t codeUnitAt(QStringView text, qsizetype at)
{
    return text[at].unicode();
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
        const char32_t value = scalar.value;
        // The separators beyond spaces are the line and paragraph separators, both newlines.
        const bool blank = value < 0x80 ? isNewline(value) || value == u' ' || value == u'\t'
                                        : (traits::of(value) & traits::kWhitespace) != 0;
        if (!blank) {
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
    qsizetype sentenceEnd = -1; // where the first ". " written starts
    // Notes a sentence that ends where a space is about to be written.
    const auto beforeSpace = [&] {
        if (sentenceEnd < 0 && size > 0 && joined[static_cast<std::size_t>(size - 1)] == u'.') {
            sentenceEnd = size - 1;
        }
    };
    enum class Step { Next, Full, Undecided };
    const auto write = [&](char32_t scalar, GraphemeKind kind, bool simplePlain) {
        if (!graphemes.add(scalar, kind, simplePlain, size, ends) || size + 2 > kLabelRoom) {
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
    // writePlain() for each of the first `run` bytes of `word`, a run of ascii::wordRun();
    // false when the label's room could not take them so.
    const auto writeRun = [&](std::uint64_t word, qsizetype run) {
        // Eight are written, the room permitting: one loop of fixed length.
        if (size + std::max<qsizetype>(run + 1, GraphemeEnds::kRun) > kLabelRoom) {
            return false;
        }
        if (sentenceEnd < 0) {
            // A space after a dot: the first byte's dot is the last one written.
            const std::uint64_t taken =
                run == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * run)) - 1;
            const std::uint64_t dots =
                (ascii::equal(word, '.') << 8) |
                (size > 0 && joined[static_cast<std::size_t>(size - 1)] == u'.' ? 0x80 : 0);
            if (const std::uint64_t after = ascii::equal(word, ' ') & dots & taken) {
                sentenceEnd = size + std::countr_zero(after) / 8 - 1;
            }
        }
        ascii::widen(word, joined.data() + size);
        ends.appendRun(size, run);
        size += run;
        return true;
    };
    bool stripping = true; // the leading marks and spaces of the joined words
    bool spacePending = false;
    Step step = Step::Next;
    for (qsizetype at = start; at < text.size() && step == Step::Next;) {
        const Scalar scalar = scalarAt(text, at);
        at = scalar.next;
        const char32_t value = scalar.value;
        // Spaces as QChar::isSpace() tells them, from the one lookup kinds need too.
        GraphemeKind kind = GraphemeKind::Plain;
        bool simplePlain = true;
        bool space = false;
        if (value < 0x80) {
            if (value >= 0x0A && value <= 0x0D) {
                break;
            }
            space = value == u' ' || value == u'\t';
            if (value < 0x20 || value == 0x7F) {
                kind = GraphemeKind::Unknown;
                simplePlain = false;
            }
        } else {
            if (isNewline(value)) {
                break;
            }
            const unsigned char bits = traits::of(value);
            space = (bits & traits::kWhitespace) != 0;
            kind = static_cast<GraphemeKind>(bits & traits::kKind);
            simplePlain = (bits & traits::kSimplePlain) != 0;
        }
        if (space) {
            spacePending = !stripping;
            continue;
        }
        if (spacePending) {
            spacePending = false;
            beforeSpace();
            step = write(u' ', GraphemeKind::Plain, true);
            if (step != Step::Next) {
                break;
            }
        }
        if (stripping && isLeadingMark(value)) {
            continue;
        }
        stripping = false;
        step = write(value, kind, simplePlain);
        // The printable ASCII words that follow, most of a prompt, as write() takes them: while
        // the scanner is plain (such characters keep it so) each is a grapheme of its own, and a
        // single space between two of them is written before the second. Only whether a code
        // unit is such a character counts: any other ends the words.
        if (step != Step::Next || !graphemes.isPlain()) {
            continue;
        }
        while (at < text.size()) {
            if constexpr (std::is_same_v<View, QUtf8StringView>) {
                // Eight bytes at a time while they are such words.
                if (at + 8 <= text.size()) {
                    const std::uint64_t word = ascii::load(text.data() + at);
                    const qsizetype run =
                        std::min(ascii::wordRun(ascii::within(word, 0x21, 0x7E), word),
                                 GraphemeEnds::kCapacity - ends.size());
                    if (run > 0 && writeRun(word, run)) {
                        at += run;
                        if (ends.size() > kLabelLength) {
                            step = Step::Full;
                            break;
                        }
                        continue;
                    }
                }
            }
            char32_t unit = codeUnitAt(text, at);
            if (unit == u' ' && at + 1 < text.size()) {
                const char32_t after = codeUnitAt(text, at + 1);
                if (after <= u' ' || after >= 0x7F) {
                    break;
                }
                beforeSpace();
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
    out.view = QStringView(joined.data(),
                           labelLength(QStringView(joined.data(), size), ends, sentenceEnd));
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
            joined.truncate(labelLength(joined, ends, firstSentenceEnd(joined)));
            out.general = std::move(joined);
            out.view = out.general;
            return true;
        }
    }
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
        // The ASCII of a word, most of a label, copied as it stands.
        while (unit != end && *unit < 0x80 && *unit != u' ') {
            *out++ = static_cast<char>(*unit++);
        }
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
        if (value < 0x800) {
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
        return texts->rarelyRead(QByteArrayView(begin, end));
    }
    return QByteArray(begin, end - begin);
}

} // namespace quillmere::insights::ClaudeAutomation
