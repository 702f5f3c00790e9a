// Whether a user line is a typed prompt, the template key of its text, and the prompts an
// assistant line hands on.
#include "insights/PromptClassification.h"

#include "insights/PromptClassificationInternal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace quillmere::insights::ClaudeAutomation {

namespace {

constexpr qsizetype kTemplateScalars = 64;
constexpr qsizetype kShortestTemplate = 40;

bool isWhitespaceAndNewline(char32_t scalar)
{
    if (scalar < 0x80) {
        return scalar == u' ' || (scalar >= 0x09 && scalar <= 0x0D);
    }
    return (traits::of(scalar) & traits::kWhitespace) != 0;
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
                add(0x307, Kind::Other); // a combining mark
            }
            return;
        }
        // One look at the character's traits decides most scalars; only those that may be
        // capitals are lowered and looked at again.
        unsigned char bits = traits::of(scalar);
        if (bits & traits::kMayLower) {
            scalar = QChar::toLower(scalar);
            if (scalar < 0x80) {
                addAscii(scalar);
                return;
            }
            bits = traits::of(scalar);
        }
        add(scalar, (bits & traits::kWhitespace) ? Kind::Whitespace
                    : (bits & traits::kDigit)    ? Kind::Digit
                                                 : Kind::Other);
    }

    // Eight ASCII bytes at once, when they are only letters, marks and single spaces, as
    // addText() would take them one by one: kept lowered, each space kept before the next
    // letter. False, with nothing taken, for any other word or when fewer than eight scalars
    // are left.
    bool addPlainWord(std::uint64_t word)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        // Bytes below ' ' (the controls, tabs and line ends among them), and digits, go one by
        // one, as does any byte past ASCII.
        const std::uint64_t controls = (word - kOnes * 0x20) & ~word & kHighs;
        const std::uint64_t atLeastZero = word + kOnes * (0x80 - '0');
        const std::uint64_t aboveNine = word + kOnes * (0x7F - '9');
        const std::uint64_t digits = atLeastZero & ~aboveNine & kHighs;
        const std::uint64_t notSpaces = word ^ (kOnes * ' ');
        const std::uint64_t spaces = ~((notSpaces + ~kHighs) | notSpaces) & kHighs;
        // A run of spaces is one: two together, or a space after whitespace, go one by one.
        const bool spaceRun =
            (spaces & (spaces << 8)) != 0 || ((spaces & 0x80) != 0 && m_previousWasWhitespace);
        if ((word & kHighs) != 0 || controls != 0 || digits != 0 || spaceRun ||
            m_scalars + 8 > kTemplateScalars) {
            return false;
        }
        if (m_pendingSpace) {
            hashByte(' ');
            m_pendingSpace = false;
        }
        // The capitals' fifth bit set lowers them: bytes from 'A' to 'Z' get 0x20 added.
        const std::uint64_t atLeastA = word + kOnes * (0x80 - 'A');
        const std::uint64_t aboveZ = word + kOnes * (0x7F - 'Z');
        word |= (atLeastA & ~aboveZ & kHighs) >> 2;
        for (int byte = 0; byte < 7; ++byte) {
            hashByte(static_cast<unsigned char>(word >> (8 * byte)));
        }
        const bool endsInSpace = (spaces >> 56) != 0;
        if (endsInSpace) {
            m_pendingSpace = true; // kept before the next letter, dropped at the end
        } else {
            hashByte(static_cast<unsigned char>(word >> 56));
        }
        m_scalars += 8;
        m_previousWasWhitespace = endsInSpace;
        m_previousWasDigit = false;
        return true;
    }

    TemplateKey key() const
    {
        // A pending space is the trailing one, dropped.
        const qsizetype scalars = m_scalars - (m_pendingSpace ? 1 : 0);
        return scalars < kShortestTemplate ? TemplateKey() : TemplateKey::fromValue(m_hash);
    }

private:
    enum class Kind { Whitespace, Digit, Other };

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
    // After a word that is not plain, the next few scalars are read one by one: a text in
    // another script would pay for a look at each word it fails.
    constexpr int kScalarsAfterAFailedWord = 8;
    int oneByOne = 0;
    for (qsizetype at = 0; at < text.size() && !hasher.isFull();) {
        // Runs of ASCII words, most of most prompts, are taken eight bytes at a time.
        if constexpr (!std::is_same_v<View, QStringView>) {
            while (oneByOne == 0 && text.size() - at >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, text.data() + at, sizeof word);
                if (!hasher.addPlainWord(word)) {
                    oneByOne = kScalarsAfterAFailedWord;
                    break;
                }
                at += 8;
            }
            if (at >= text.size() || hasher.isFull()) {
                break;
            }
            oneByOne = std::max(oneByOne - 1, 0);
        }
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

// Whether `text` is the ASCII `name`. A view of UTF-8 or Latin-1 bytes is compared byte by byte:
// ASCII stands for itself in both, and Qt's comparison across encodings costs more than the
// rest of a line's work.
bool isAscii(QAnyStringView text, std::string_view name)
{
    return text.visit([name](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            return view == QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()));
        } else {
            return static_cast<std::size_t>(view.size()) == name.size() &&
                   std::memcmp(view.data(), name.data(), name.size()) == 0;
        }
    });
}

} // namespace

bool isHeadlessEntrypoint(QAnyStringView entrypoint)
{
    return isAscii(entrypoint, "sdk-cli") || isAscii(entrypoint, "claude-code-github-action");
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

bool handsOnPrompts(QAnyStringView toolName)
{
    return !isAscii(toolName, "WebFetch") && !isAscii(toolName, "Agent") &&
           !isAscii(toolName, "Task");
}

QList<TemplateKey> delegatedPrompts(const QList<ToolCall>& calls)
{
    QList<TemplateKey> keys;
    for (const ToolCall& call : calls) {
        if (!handsOnPrompts(call.name)) {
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
