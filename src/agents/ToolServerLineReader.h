#pragma once

#include <QByteArray>

#include <optional>

namespace quillmere::agents {

// Reads newline-terminated lines from a file descriptor with blocking read(2), holding at most
// `maxLineBytes` of one line: a longer line is dropped as it streams past and reported as
// overlong, so a runaway writer cannot make the server hold it whole. Not thread-safe; does not
// own the descriptor.
class ToolServerLineReader {
public:
    static constexpr qsizetype kDefaultMaxLineBytes = 1 << 20; // 1 MiB

    struct Line {
        QByteArray bytes;      // without the line feed and a carriage return before it
        bool overlong = false; // bytes is empty then
    };

    explicit ToolServerLineReader(int fd, qsizetype maxLineBytes = kDefaultMaxLineBytes);

    // The next line; a last line without a line feed counts too. std::nullopt at end of input
    // or on a read error.
    std::optional<Line> next();

private:
    bool fill();

    const int m_fd;
    const qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer already searched for a line feed
    bool m_overlong = false;
    bool m_ended = false;
};

} // namespace quillmere::agents
