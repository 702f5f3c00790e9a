#include "insights/TemplateKey.h"

#include "base/Digits.h"
#include "base/JsonTextWriter.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kHexDigits = 16;

// The two lower-case hex digits of each byte.
constexpr auto kDigitPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
        pairs[byte] = {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF]};
    }
    return pairs;
}();

// The texts kept so far; never dropped, so a kept text's address holds. Keys are hex digits
// nearly always: only the rare other text takes the lock.
struct KeptTexts {
    QMutex mutex;
    QHash<QString, const QString*> texts;
};

KeptTexts& keptTexts()
{
    static KeptTexts* const texts = new KeptTexts; // left for the process's end
    return *texts;
}

// The value of 16 lower-case hex digits; nullopt for any other text.
std::optional<quint64> hexValue(QStringView text)
{
    if (text.size() != kHexDigits) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const QChar unit : text) {
        const int digit = base::lowerHexDigitValue(unit.unicode());
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<quint64>(digit);
    }
    return value;
}

std::optional<quint64> hexValue(std::string_view text)
{
    quint64 bytes = 0;
    if (qsizetype(text.size()) != kHexDigits || !base::lowerHexBytes(text.data(), bytes)) {
        return std::nullopt;
    }
    // The first digits are the value's highest.
    return qbswap(bytes);
}

std::u16string_view unitsOf(QStringView text)
{
    return std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size()));
}

} // namespace

const QString TemplateKey::kEmpty;
const QString TemplateKey::kNone;

TemplateKey::TemplateKey(QStringView text)
{
    if (const std::optional<quint64> value = hexValue(text)) {
        m_value = *value;
        m_text = nullptr;
        return;
    }
    if (text.isEmpty()) {
        return;
    }
    KeptTexts& kept = keptTexts();
    const QString copy = text.toString();
    const QMutexLocker lock(&kept.mutex);
    const QString*& keptText = kept.texts[copy];
    if (!keptText) {
        keptText = new QString(copy);
    }
    m_text = keptText;
}

TemplateKey TemplateKey::fromUtf8(std::string_view text)
{
    if (const std::optional<quint64> value = hexValue(text)) {
        return fromValue(*value);
    }
    return TemplateKey(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QStringView TemplateKey::view(Digits& digits) const
{
    if (m_text) {
        return *m_text;
    }
    const std::array<char, kHexDigits> ascii = asciiDigits();
    std::copy(ascii.begin(), ascii.end(), digits.begin());
    return QStringView(digits.data(), kHexDigits);
}

std::array<char, 16> TemplateKey::asciiDigits() const
{
    Q_ASSERT(isDigits());
    // Two digits a byte: a cache write spells out every group's key and every reply's.
    std::array<char, kHexDigits> digits;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        const auto& pair = kDigitPairs[(m_value >> (56 - 4 * at)) & 0xFF];
        digits[at] = pair[0];
        digits[at + 1] = pair[1];
    }
    return digits;
}

QString TemplateKey::toString() const
{
    if (m_text) {
        return *m_text;
    }
    Digits digits;
    return view(digits).toString();
}

namespace {

// Hands `write` the key's text: a digits key as its ASCII bytes, with no UTF-16 made.
template <typename Write>
void writeKey(TemplateKey key, const Write& write)
{
    if (key.isDigits()) {
        const std::array<char, kHexDigits> digits = key.asciiDigits();
        write(QLatin1StringView(digits.data(), kHexDigits));
        return;
    }
    TemplateKey::Digits digits;
    write(key.view(digits));
}

} // namespace

void writeKeyText(base::json::JsonTextWriter& writer, TemplateKey key)
{
    writeKey(key, [&writer](const auto& text) { writer.string(text); });
}

void writeKeyName(base::json::JsonTextWriter& writer, TemplateKey key)
{
    writeKey(key, [&writer](const auto& text) { writer.key(text); });
}

std::strong_ordering TemplateKey::compareTexts(const TemplateKey& other) const
{
    // "" comes first without spelling the other key out: most transcripts hold it beside their
    // hex keys.
    const bool empty = isEmpty();
    const bool otherEmpty = other.isEmpty();
    if (empty || otherEmpty) {
        return otherEmpty <=> empty;
    }
    Digits mine;
    Digits theirs;
    return unitsOf(view(mine)) <=> unitsOf(other.view(theirs));
}

} // namespace quillmere::insights::ClaudeAutomation
