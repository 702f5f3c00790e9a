#pragma once

#include "base/Instant.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::platform {

// At least this many readable bytes follow every line handed to a LogLineHandler, so a JSON
// parser that reads past the end of its input (simdjson) can use the line in place.
inline constexpr std::size_t kLogLinePadding = 64;

// Called with one complete line, without its newline (a carriage return before it stays).
// The bytes are valid only during the call.
using LogLineHandler = std::function<void(std::string_view line)>;
// The same, with the offset of the line's first byte in the file (in its decoded bytes for a
// zstd log).
using LogLineAtHandler = std::function<void(std::string_view line, qint64 at)>;

// What one read may cost. A line longer than `maxLineBytes` is skipped (never handed over, its
// bytes counted once its newline arrives) and logged once per read, so a file with no newline
// costs memory of one line at most. A zstd log that expands past `maxDecodedBytes` fails.
struct LogReadLimits {
    std::size_t maxLineBytes = 64 << 20;
    std::uint64_t maxDecodedBytes = std::uint64_t{1} << 30;
};

// Reads the complete lines of a JSON Lines log from byte `offset` on, hands each non-empty one
// to `handler` in file order on the calling thread, and returns the offset just past the last
// newline read: pass it back next time to read only what was appended. A last line without
// its newline is neither handed over nor counted.
//
// Names ending in ".jsonl.zst" are zstd logs, decoded as a stream and always read whole: the
// offset must be 0 and the result counts decompressed bytes (never pass it back).
//
// std::nullopt when the file cannot be read as a whole: it is no regular file (a FIFO in a log's
// place is refused at once, never waited on), it cannot be opened or seeked, the offset is
// negative, a zstd log is empty, corrupt, cut inside a frame or asked for at an offset other than
// 0, or decoded past its limit. Lines handed over before a failure stand. A read error after some
// data ends the read of a plain log at the offset reached. Thread-safe; blocks on file input;
// keeps no state between calls. Detecting a truncated or replaced log is the caller's job
// (LogFile::edgeDigest() helps).
std::optional<qint64> readLogLines(const QString& path, qint64 offset,
                                   const LogLineHandler& handler, LogReadLimits limits = {});

// One log opened for reading, only when it is a regular file: opening never waits, so a FIFO or
// a device in a log's place leaves it closed instead of holding up the reader. Every read below
// goes through this one open file, so a check and the read it vouches for see the same file.
// Not thread-safe; closed with the object.
class LogFile {
public:
    explicit LogFile(const QString& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Whether it is a zstd log, read whole and never at an offset.
    bool isCompressed() const { return m_compressed; }

    // readLogLines() of this file; std::nullopt too when it is not open.
    std::optional<qint64> readLines(qint64 offset, const LogLineHandler& handler,
                                    LogReadLimits limits = {}) const;
    // The same, each line handed on with its offset.
    std::optional<qint64> readLinesAt(qint64 offset, const LogLineAtHandler& handler,
                                      LogReadLimits limits = {}) const;
    // The length of the line of a plain log that starts at `offset`, read without its newline
    // into the start of `buffer`, which holds kLogLinePadding bytes more; nullopt when the file
    // is not open or a zstd log, has no newline within `maxBytes` of `offset`, or cannot be
    // read there.
    std::optional<std::size_t> lineAt(qint64 offset, std::string& buffer,
                                      std::size_t maxBytes) const;

    // A digest of the bytes before `end` that an append leaves as they are: the first and the last
    // kilobyte before it (all of them below two kilobytes). A reader that keeps it beside the
    // offset it read to tells an append, which keeps it, from a rewrite, which changes it unless
    // it changes only bytes between those two kilobytes. Never 0; 0 when the file is not open,
    // holds fewer than `end` bytes now or is a zstd log (never read on from an offset), and for
    // an `end` of 0.
    quint64 edgeDigest(qint64 end) const;

private:
    const QString m_path;
    const int m_fd;
    const bool m_compressed;
};

// Frees the read buffer the calling thread keeps between reads: after a read of many logs, whose
// longest line it grew to, the next read makes one of its own size. Thread-safe.
void releaseLineStorage();

// The instant of a log timestamp of exactly the shape YYYY-MM-DDTHH:MM:SS, an optional
// fraction (milliseconds from its first three digits, no rounding) and "Z" or "+HH:MM" /
// "-HH:MM". std::nullopt for any other shape or an impossible date or time; the caller then
// tries its own formats. Thread-safe.
std::optional<base::Instant> parseLogTimestamp(std::string_view text);

// `instant` when it lies from 0001-01-01 to the end of 9999, else nullopt: a time read in the
// wrong unit lands far outside, and a day the calendar cannot form would take later lines with
// it. Thread-safe.
std::optional<base::Instant> withinCalendarYears(std::optional<base::Instant> instant);

} // namespace quillmere::platform
