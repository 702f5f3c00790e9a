#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace quillmere::base::json {

// Reads a JSON object from a file in pieces, one member at a time, so that a document far
// larger than what one should hold in memory is read while only one member's text is: each
// value is handed on as its own text with kPadding readable bytes after it, for simdjson's parser
// to read straight into the caller's records. A member whose value is an object can be entered
// and read member by member in turn. Only the bounds of each value are found here; what lies
// inside a value is checked by the parser that reads it, and a value handed on is valid JSON
// only if that parser says so.
// The reader pulls: enterObject(), then nextKey() and value() or enterObject() for each member,
// until nextKey() returns false; then atEnd(). Any malformed text, a failed read or a value
// longer than the limit stops it for good (ok() false). Not thread-safe.
class JsonMemberStream {
public:
    // Readable bytes after each value handed on: simdjson's padding.
    static constexpr qsizetype kPadding = 64;

    // Reads `device`, which must stay open while this reads it; no value may pass `maxValue`
    // bytes.
    JsonMemberStream(QIODevice& device, qsizetype maxValue);
    // Reads a copy of `bytes`.
    explicit JsonMemberStream(QByteArrayView bytes);
    ~JsonMemberStream();
    JsonMemberStream(const JsonMemberStream&) = delete;
    JsonMemberStream& operator=(const JsonMemberStream&) = delete;

    bool ok() const { return m_ok; }

    // Starts the object that comes next: the document's, or the value of the member whose key
    // was just read. False when what comes is not an object.
    bool enterObject();
    // The next member's key (unescaped UTF-8, valid until the next call), or false at the end of
    // the object entered last, which it leaves; false too when ok() turns false.
    bool nextKey(std::string_view& key);
    // The value of the member whose key was just read, as its own text (valid until the next
    // call) followed by kPadding readable bytes; false when it cannot be found whole.
    bool value(std::string_view& text);
    // What a reader that decodes the value of the member whose key was just read where it
    // stands, instead of value(), is given: the text held from that value on, read on first when
    // fewer than `wanted` bytes are held (until a few times that are, or the text ends),
    // followed by a NUL (a byte that ends no JSON token) and more readable bytes. The value may run
    // past it: the reader then leaves it to value(). False when ok() turns false or the text has
    // ended.
    bool held(std::string_view& text, qsizetype wanted);
    // Moves past the value decoded from held() text, `length` bytes long. REQUIRES: `length`
    // is at most that text's size.
    void pass(qsizetype length);
    // Whether nothing but white space follows the document's object.
    bool atEnd();

private:
    // Where a value's end is looked for, kept between reads of more text.
    struct Scan {
        qsizetype at = 0; // from the value's start
        int depth = 0;
        bool inString = false;
        std::uint64_t escaped = 0; // 1 when the byte at `at` is escaped
        bool bytewise = false;     // the rest is looked at byte by byte
    };

    // At least one more byte after m_at, reading on when needed; false at the end of the text.
    bool hasByte();
    // The byte at m_at after any white space; false at the end of the text.
    bool skipSpace();
    bool expect(char expected);
    // Room for `size` bytes from m_begin on and the padding after them, what comes before
    // m_begin given up.
    void makeRoom(qsizetype size);
    // Reads more text after what is held, keeping m_at's; false at the end or on a failed read.
    bool readMore();
    bool fail();
    // The end of the value at m_at, as a length; 0 when the text ends first.
    qsizetype valueLength();
    static qsizetype scanContainer(const char* text, qsizetype size, char open, char close,
                                   Scan& scan);
    static qsizetype scanBytes(const char* text, qsizetype size, char open, char close, Scan& scan);
    bool readKey(std::string_view& key);

    QIODevice* m_device = nullptr;
    const qsizetype m_maxValue;
    std::unique_ptr<char[]> m_buffer; // the text held, then room, then the padding
    qsizetype m_capacity = 0;         // of m_buffer
    qsizetype m_begin = 0;            // the first byte still needed
    qsizetype m_at = 0;               // the next byte to read
    qsizetype m_end = 0;              // after the last byte held
    bool m_ok = true;
    bool m_eof = false;
    // One flag per object entered: whether a member of it was read, so the next needs a comma.
    std::vector<bool> m_objects;
    std::string m_key; // the last key read, unescaped
};

} // namespace quillmere::base::json
