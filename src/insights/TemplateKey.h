#pragma once

#include "base/CompactOptional.h"
#include "base/TableHash.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <compare>
#include <cstddef>
#include <string_view>

namespace quillmere::base::json {
class JsonTextWriter;
} // namespace quillmere::base::json

namespace quillmere::insights::ClaudeAutomation {

// A prompt's template key in two words: 16 lower-case hex digits (what the hasher makes) are
// held as their 64-bit value, without allocating; any other text ("" for prompts without a
// key, "headless", keys of edited caches) is held exactly, as a copy kept once per text for
// the program's life. Equal keys are equal words, so comparing and hashing read no text; keys
// sort as their texts do, code unit by code unit. A plain value; safe on any thread.
class TemplateKey {
public:
    // Room for the digits of a hex key spelt out.
    using Digits = std::array<char16_t, 16>;

    TemplateKey() = default;         // ""
    TemplateKey(QStringView text);   // NOLINT(google-explicit-constructor): keys are texts
    TemplateKey(const QString& text) // NOLINT(google-explicit-constructor)
        : TemplateKey(QStringView(text))
    {
    }
    // The key of a text in UTF-8, hex digits read without making a QString.
    static TemplateKey fromUtf8(std::string_view text);
    // The key whose digits spell `value`.
    static TemplateKey fromValue(quint64 value)
    {
        TemplateKey key;
        key.m_value = value;
        key.m_text = nullptr;
        return key;
    }

    bool isEmpty() const { return m_text && m_text->isEmpty(); }
    // Whether the key is 16 hex digits, held as their value (fromValue(word()) gives it again).
    bool isDigits() const { return !m_text; }
    // The key's text; the digits are written into `digits` when it is hex, so the view lasts as
    // long as `digits` and the kept texts (the program).
    QStringView view(Digits& digits) const;
    // The digits of a hex key as ASCII, for a writer of bytes. REQUIRES: isDigits().
    std::array<char, 16> asciiDigits() const;
    QString toString() const;

    bool operator==(const TemplateKey&) const = default;
    std::strong_ordering operator<=>(const TemplateKey& other) const
    {
        return !m_text && !other.m_text ? m_value <=> other.m_value : compareTexts(other);
    }

    // One word standing for the key: equal keys give equal words.
    quint64 word() const
    {
        return m_text ? static_cast<quint64>(reinterpret_cast<quintptr>(m_text)) : m_value;
    }
    // Whether word() is a kept text's address rather than the value of hex digits.
    bool isText() const { return m_text != nullptr; }
    // The key whose word() and isText() are these, as a key of this process gave them.
    static TemplateKey fromWord(quint64 word, bool isText)
    {
        TemplateKey key;
        key.m_value = isText ? 0 : word;
        key.m_text =
            isText ? reinterpret_cast<const QString*>(static_cast<quintptr>(word)) : nullptr;
        return key;
    }

private:
    friend struct TemplateKeyNoneTraits;
    // The order of two keys of which one at least is not hex digits.
    std::strong_ordering compareTexts(const TemplateKey& other) const;

    static const QString kEmpty;
    static const QString kNone; // never a key's text: marks none in an OptionalTemplateKey

    quint64 m_value = 0;             // the digits' value when m_text is null
    const QString* m_text = &kEmpty; // the kept text; null for hex digits
};

// `key`'s text as a JSON string value, and as the key of an object's next member: a hex key's
// digits are written from bytes.
void writeKeyText(base::json::JsonTextWriter& writer, TemplateKey key);
void writeKeyName(base::json::JsonTextWriter& writer, TemplateKey key);

inline std::size_t qHash(const TemplateKey& key, std::size_t seed = 0)
{
    return ::qHash(key.word(), seed);
}

// The hash of a key in a lookup table of our own (see base::tableHash).
inline std::size_t tableHash(const TemplateKey& key)
{
    return ::qHash(key.word(), base::kTableHashSeed);
}

// A template key or none, in the two words of a key.
struct TemplateKeyNoneTraits {
    static TemplateKey none()
    {
        TemplateKey key;
        key.m_text = &TemplateKey::kNone;
        return key;
    }
    static bool isNone(const TemplateKey& key) { return key.m_text == &TemplateKey::kNone; }
    static TemplateKey present(TemplateKey key) { return key; }
};
using OptionalTemplateKey = base::CompactOptional<TemplateKey, TemplateKeyNoneTraits>;

} // namespace quillmere::insights::ClaudeAutomation
