#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace quillmere::base::json {

// A key named in code, written as it stands: checked when the program is built to be ASCII that
// needs no escape, it is copied without the tests every other text goes through.
class JsonKey {
public:
    static constexpr qsizetype kMaxSize = 31;

    template <std::size_t N>
    consteval JsonKey(const char (&name)[N]) // NOLINT(google-explicit-constructor)
        : m_size(static_cast<qsizetype>(N - 1))
    {
        static_assert(N - 1 <= kMaxSize, "a key named in code is short");
        for (std::size_t at = 0; at + 1 < N; ++at) {
            const auto c = static_cast<unsigned char>(name[at]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
                throw "a key named in code is ASCII that needs no escape"; // stops the build
            }
            m_name[at] = name[at];
        }
    }

    QLatin1StringView name() const { return QLatin1StringView(m_name, m_size); }

private:
    friend class JsonTextWriter;
    char m_name[kMaxSize + 1] = {};
    qsizetype m_size;
};

// JSON text written straight into one buffer, for documents too large to build as QJsonObject
// trees first (the parse cache, the agent tool answers). It writes what compact() writes for
// the same values: UTF-8, "/" and non-ASCII text as they are, '"', '\' and control characters
// escaped, numbers as numberText() gives them except that whole numbers within 64 bits keep
// their integer form, and a non-finite number as null. Indented text puts each member on its
// own line, four spaces a level, and a space after the colon.
//
// The caller writes the members of an object in ascending key order (the order QJsonObject
// keeps and readers of these texts expect) and balances every begin with its end; both are
// asserted in debug builds. Not thread-safe.
class JsonTextWriter {
public:
    // IndentedInText writes the indented text as the content of a JSON string (without its
    // quotes): what utf8String() of the Indented text writes between them, in one pass.
    enum class Layout { Compact, Indented, IndentedInText };

    explicit JsonTextWriter(Layout layout = Layout::Compact, qsizetype reserve = 4096);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; the value follows with one of the value calls below.
    void key(QLatin1StringView key);
    void key(QStringView key);
    void key(const JsonKey& key);

    void string(QStringView text);
    void string(QLatin1StringView text);
    void utf8String(QByteArrayView utf8); // the bytes must be valid UTF-8
    // A string whose content is already escaped (the text of an IndentedInText writer).
    void escapedString(QByteArrayView escaped);
    // `bytes` in base64 as a string: the standard alphabet, padded, as QByteArray::toBase64()
    // writes it.
    void base64String(QByteArrayView bytes);
    // A string whose content is the JSON text `compact`, which a Compact writer wrote, laid out
    // indented: what an IndentedInText writer writes for the same values, made from the text in
    // a fraction of the time the values take to write again.
    void indentedString(QByteArrayView compact);
    void number(double value);
    void integer(qint64 value);
    // Each of `values` as integer() writes it, in one call: rows of counters are most of a cache.
    void integers(std::initializer_list<qint64> values);
    // The number `tenths` / 10 as number() writes it, from its count of tenths; for
    // |tenths| < 10^15, where that text is the decimal itself.
    void tenths(qint64 tenths);
    void boolean(bool value);
    void null();
    // One value's JSON text, written as it is; the caller vouches that it is valid JSON.
    void rawValue(std::string_view json);

    // A key and its value in one call.
    template <typename Value>
    void member(QLatin1StringView name, const Value& value)
    {
        key(name);
        write(value);
    }
    template <typename Value>
    void member(const JsonKey& name, const Value& value)
    {
        key(name);
        write(value);
    }

    // The text written so far; complete once every begin has met its end.
    const QByteArray& text() const;
    QByteArray take();
    // The text written since the last forget(), for a document written out in pieces; valid
    // until the next write.
    QByteArrayView pending() const { return QByteArrayView(m_out.constData(), m_size); }
    // Drops the pending text, keeping its storage; the open objects and arrays stay open.
    void forget() { m_size = 0; }

private:
    void write(QStringView text) { string(text); }
    void write(const QString& text) { string(QStringView(text)); }
    void write(QLatin1StringView text) { string(text); }
    void write(double value) { number(value); }
    void write(qint64 value) { integer(value); }
    void write(int value) { integer(value); }
    void write(bool value) { boolean(value); }

    // Inline, so each value costs one call, not one a step: the first five are defined below
    // the class for the writer's two .cpp files, the rest in JsonTextWriter.cpp, their only
    // caller.
    inline char* reserve(qsizetype extra);
    inline void commit(const char* end);
    inline char* lineBreak(char* cursor, qsizetype depth) const;
    inline char* separator(char* cursor);
    inline char* beforeValue(char* cursor);
    inline char* beforeKey(char* cursor);
    inline char* afterKey(char* cursor);
    inline void writeWord(std::string_view word);
    inline void open(char bracket, bool isObject);
    inline void close(char bracket, bool isObject);
    inline void checkKeyOrder(QStringView key);
    void grow(qsizetype needed);

    struct Level {
        bool isObject = false;
        bool isEmpty = true;
        QString lastKey; // debug builds only: the order check
    };

    const bool m_indented;
    const bool m_inText;
    mutable QByteArray m_out; // text() cuts it to m_size; writing lengthens it again
    qsizetype m_size = 0;
    QVarLengthArray<Level, 8> m_levels;
    bool m_afterKey = false;
    // The text of the last whole number of two digits or more that number() wrote: the days and
    // times of a document repeat from one value to the next.
    qint64 m_lastWhole = 0;
    qsizetype m_lastWholeSize = 0;
    std::array<char, 24> m_lastWholeText{};
    // The same for the last number with a fraction: a group's first and last prompt are
    // mostly one instant.
    quint64 m_lastFractionBits = 0;
    qsizetype m_lastFractionSize = 0;
    std::array<char, 32> m_lastFractionText{};
};

// Every piece of text is written the same way: room for the most it can take, one pass of
// writing through a pointer, then the text cut to what was written. Appending piece by piece
// cost more than the rest of a large answer.
inline char* JsonTextWriter::reserve(qsizetype extra)
{
    // A separator takes a comma, a line feed (two bytes inside a text) and the indent.
    const qsizetype needed = m_size + extra + 3 + m_levels.size() * 4;
    if (needed > m_out.size()) {
        grow(needed);
    }
    return m_out.data() + m_size;
}

inline void JsonTextWriter::commit(const char* end)
{
    m_size = end - m_out.constData();
}

inline char* JsonTextWriter::lineBreak(char* cursor, qsizetype depth) const
{
    if (!m_indented) {
        return cursor;
    }
    if (m_inText) {
        *cursor++ = '\\';
        *cursor++ = 'n';
    } else {
        *cursor++ = '\n';
    }
    return std::fill_n(cursor, depth * 4, ' ');
}

inline char* JsonTextWriter::separator(char* cursor)
{
    Level& level = m_levels.last();
    if (!level.isEmpty) {
        *cursor++ = ',';
    }
    level.isEmpty = false;
    return lineBreak(cursor, m_levels.size());
}

inline char* JsonTextWriter::beforeValue(char* cursor)
{
    if (m_afterKey) {
        m_afterKey = false;
        return cursor;
    }
    if (m_levels.isEmpty()) {
        return cursor;
    }
    Q_ASSERT(!m_levels.last().isObject); // an object member needs its key first
    return separator(cursor);
}

// The first four UTF-16 units of `key` as one number, zeros past its end: of two keys, the one
// with the smaller prefix sorts first.
inline quint64 keyPrefix(QStringView key)
{
    quint64 prefix = 0;
    for (qsizetype at = 0; at < 4; ++at) {
        prefix = (prefix << 16) | (at < key.size() ? key[at].unicode() : 0u);
    }
    return prefix;
}

// The entries of a hash keyed by text (its iterators, with key() and value()), in the order an
// object's members are written. Sorting the entries spares a copy of every key and a look-up
// of each value; the iterators are valid while the hash is unchanged.
template <typename Hash>
std::vector<typename Hash::const_iterator> sortedEntries(const Hash& hash)
{
    // Most comparisons end at the prefixes, without a call into Qt or a visit to the keys' text.
    struct Sortable {
        quint64 prefix;
        QStringView key;
        typename Hash::const_iterator entry;
    };
    std::vector<Sortable> sortables;
    sortables.reserve(static_cast<std::size_t>(hash.size()));
    for (auto entry = hash.cbegin(); entry != hash.cend(); ++entry) {
        sortables.push_back({keyPrefix(entry.key()), entry.key(), entry});
    }
    std::sort(sortables.begin(), sortables.end(), [](const Sortable& a, const Sortable& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.key < b.key;
    });
    std::vector<typename Hash::const_iterator> entries;
    entries.reserve(sortables.size());
    for (const Sortable& sortable : sortables) {
        entries.push_back(sortable.entry);
    }
    return entries;
}

// `text` as a JSON string (quotes included) appended to `out`; lone surrogates are written as
// \u escapes, as Qt's writer does.
void appendJsonString(QByteArray& out, QStringView text);
// `utf8` as a JSON string appended to `out`; the bytes must be valid UTF-8.
void appendJsonUtf8String(QByteArray& out, QByteArrayView utf8);
void appendJsonLatin1String(QByteArray& out, QLatin1StringView text);

} // namespace quillmere::base::json
