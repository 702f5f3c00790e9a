#pragma once

#include "providers/claude/ParseRecords.h"

#include <QByteArray>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::providers::claude {

// A transcript's replies as the parse cache keeps them: one row of bytes a reply, about a third
// of the text of an array of fields, and read back without parsing a number. A row holds the
// reply's key (its two words, little-endian), the places of its day and model in the entry's
// tables, its six counters as variable-length integers (zigzag, so a negative count of an edited
// cache comes back too), a flag byte, and then the premium's bits when it has one and its group:
// a hex key's value, or the place of its text in the entry's table of texts.
namespace ReplyRows {

// What a row names by place.
struct Places {
    quint32 day = 0;
    quint32 model = 0; // 0 for none, else 1 + its place among the entry's models
    quint32 text = 0;  // the group's text, when the group is one
};

// The group of a row.
enum class GroupKind : quint8 { None = 0, Digits = 1, Text = 2 };

// The bytes of a piece of rows written in base64 (the standard alphabet, padded, as
// QByteArray::toBase64() writes it) into `bytes`, whose room is reused; false for any other text.
bool decodeBase64(std::string_view text, std::string& bytes);

// The most bytes one row takes: its key, two places and six counters as the longest
// variable-length integers, its flags, premium and group.
inline constexpr std::size_t kMostRowBytes = 16 + 2 * 5 + 6 * 10 + 1 + 8 + 8;

// One reply's row, written at `out`, which has room for kMostRowBytes; returns its end.
char* write(char* out, const ReplyKey& key, const ClaudeTokenUsage& usage,
            const insights::ClaudeAutomation::OptionalTemplateKey& group, const Places& places);
// One reply's row, appended to `bytes`.
void append(QByteArray& bytes, const CountedReply& reply, const Places& places);

// A row as read: the reply without its day, model and group, which the caller finds by place.
struct Row {
    ReplyKey key;
    ClaudeTokenUsage usage;
    Places places;
    GroupKind group = GroupKind::None;
    quint64 digits = 0; // the group's value when it is hex digits
};

// Reads the rows of one piece of bytes in order. Not thread-safe.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

    bool atEnd() const { return m_at == m_end; }
    // The next row; false when it is cut short or malformed.
    bool next(Row& row);

private:
    inline bool byte(quint8& out);
    inline bool word(quint64& out);
    inline bool varint(quint64& out);
    bool longVarint(quint64& out);

    const char* m_at;
    const char* m_end;
};

} // namespace ReplyRows
} // namespace quillmere::providers::claude
