/*
 * Turns the byte stream of a descriptor into lines. next() searches m_buffer for a line feed and
 * asks fill() for another chunk when it finds none. What follows the line feed stays buffered for
 * the next call, and m_overlong carries the state of a dropped line across chunks.
 */
#include "agents/ToolServerLineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillmere::agents {

namespace {
constexpr qsizetype kChunkBytes = 64 * 1024;
} // namespace

ToolServerLineReader::ToolServerLineReader(int fd, qsizetype maxLineBytes)
    : m_fd(fd)
    , m_maxLineBytes(maxLineBytes)
{
}

std::optional<ToolServerLineReader::Line> ToolServerLineReader::next()
{
    for (;;) {
        // Starts at m_scanned, so a long line arriving in many chunks is not searched from its
        // start again.
        const qsizetype newline = m_buffer.indexOf('\n', m_scanned);
        if (newline >= 0) {
            Line line;
            // A carriage return counts towards the limit: with a limit of 10, ten characters plus
            // '\r' are 11 bytes and overlong.
            if (m_overlong || newline > m_maxLineBytes) {
                line.overlong = true;
            } else {
                line.bytes = m_buffer.left(newline);
                if (line.bytes.endsWith('\r')) {
                    line.bytes.chop(1);
                }
            }
            m_buffer.remove(0, newline + 1);
            m_scanned = 0;
            m_overlong = false;
            return line;
        }
        m_scanned = m_buffer.size();
        if (m_buffer.size() > m_maxLineBytes) {
            // Keep nothing of a line that is already too long; skip to its end.
            m_overlong = true;
            m_buffer.clear();
            m_scanned = 0;
        }
        if (m_ended || !fill()) {
            m_ended = true;
            if (m_buffer.isEmpty() && !m_overlong) {
                return std::nullopt;
            }
            Line line{m_overlong ? QByteArray() : m_buffer, m_overlong};
            if (line.bytes.endsWith('\r')) {
                line.bytes.chop(1);
            }
            m_buffer.clear();
            m_scanned = 0;
            m_overlong = false;
            return line;
        }
    }
}

bool ToolServerLineReader::fill()
{
    const qsizetype start = m_buffer.size();
    m_buffer.resize(start + kChunkBytes);
    ssize_t count = 0;
    do {
        count = ::read(m_fd, m_buffer.data() + start, static_cast<size_t>(kChunkBytes));
    } while (count < 0 && errno == EINTR);
    // Cuts the unused room off again; a failed read gives -1, which adds nothing.
    m_buffer.resize(start + std::max<qsizetype>(count, 0));
    return count > 0;
}

} // namespace quillmere::agents
