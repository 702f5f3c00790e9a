#include "platform/LogReader.h"

#include "base/Digest128.h"
#include "base/Files.h"
#include "base/Logging.h"

#include <QFile>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace quillmere::platform {
namespace {

Q_LOGGING_CATEGORY(lcLogs, "quillmere.logs")

// Each reading thread keeps a buffer of about twice this and its longest line: a cold parse runs
// several, and a larger chunk saved no time.
constexpr std::size_t kPlainChunkSize = 256 * 1024;
constexpr std::string_view kCompressedSuffix = ".jsonl.zst";

// Bytes read from `fd` into `data`; 0 at the end of the file or on a read error.
std::size_t readSome(int fd, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(fd, data, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

// Whether `size` bytes at `offset` of `fd` were read into `data`, all of them.
bool readAt(int fd, char* data, std::size_t size, qint64 offset)
{
    while (size > 0) {
        const ssize_t count = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
        offset += count;
    }
    return true;
}

bool isCompressedLog(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.endsWith(QLatin1StringView(kCompressedSuffix.data(), kCompressedSuffix.size()));
}

// A read buffer kept by each thread between reads, so a walk over many logs allocates and
// clears it once rather than once per file. It grows to one chunk plus the longest line.
struct LineStorage {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    bool inUse = false; // a handler that reads another log gets a buffer of its own
};

thread_local LineStorage t_lineStorage;

// The state of one read: what has been taken up to the last newline, and the unfinished tail.
// Data is written straight into the buffer's free room, so each byte is copied once at most,
// and searched for a newline once. `Handler` is a LogLineHandler or a LogLineAtHandler.
template <typename Handler>
class LogLineBuffer {
public:
    LogLineBuffer(qint64 consumed, const Handler& handler, std::size_t maxLineBytes)
        : m_handler(handler)
        , m_maxLineBytes(maxLineBytes)
        , m_consumed(consumed)
        , m_storage(t_lineStorage.inUse ? m_ownStorage : t_lineStorage)
        , m_data(m_storage.data)
        , m_capacity(m_storage.capacity)
    {
        m_storage.inUse = true;
    }
    ~LogLineBuffer() { m_storage.inUse = false; }
    LogLineBuffer(const LogLineBuffer&) = delete;
    LogLineBuffer& operator=(const LogLineBuffer&) = delete;

    qint64 consumed() const { return m_consumed; }
    int skippedLines() const { return m_skippedLines; }

    // Room for `size` more bytes after the pending tail; commit() what was written there.
    char* room(std::size_t size)
    {
        const std::size_t needed = m_size + size + kLogLinePadding;
        if (needed > m_capacity) {
            const std::size_t capacity = std::max(needed, m_capacity * 2);
            auto data = std::make_unique_for_overwrite<char[]>(capacity);
            if (m_size > 0) { // a first buffer has nothing to carry, nor any storage yet
                std::memcpy(data.get(), m_data.get(), m_size);
            }
            // Pages of the new buffer are touched only as data reaches them: clearing it all
            // cost more than reading the files into it.
            m_data = std::move(data);
            m_capacity = capacity;
        }
        return m_data.get() + m_size;
    }

    // Takes `size` bytes written into room() as the next chunk and hands on its whole lines.
    void commit(std::size_t size)
    {
        m_size += size;
        // The padding is never part of a line, but a parser may read it: keep it defined.
        std::memset(m_data.get() + m_size, 0, kLogLinePadding);
        const char* const data = m_data.get();
        const char* const end = data + m_size;
        const char* start = data;
        // The pending tail was searched when it came: only the new bytes can hold a newline.
        const char* searchFrom = data + m_scanned;
        while (const void* found =
                   std::memchr(searchFrom, '\n', static_cast<std::size_t>(end - searchFrom))) {
            const char* const newline = static_cast<const char*>(found);
            const std::size_t length = static_cast<std::size_t>(newline - start);
            if (m_skipping) {
                m_skipping = false; // the end of a line already counted as skipped
            } else if (length > m_maxLineBytes) {
                ++m_skippedLines;
            } else if (length > 0) {
                // Nothing of a skipped line is pending here: what was consumed ends before it.
                if constexpr (std::is_same_v<Handler, LogLineAtHandler>) {
                    m_handler(std::string_view(start, length), m_consumed);
                } else {
                    m_handler(std::string_view(start, length));
                }
            }
            m_consumed += m_skippedBytes + static_cast<qint64>(length) + 1;
            m_skippedBytes = 0;
            start = newline + 1;
            searchFrom = start;
        }
        m_size = static_cast<std::size_t>(end - start);
        if (m_size > m_maxLineBytes) {
            // An unfinished line past the limit is dropped as it comes, so memory holds one
            // chunk plus the limit however long the line grows.
            if (!m_skipping) {
                m_skipping = true;
                ++m_skippedLines;
            }
            m_skippedBytes += static_cast<qint64>(m_size);
            m_size = 0;
        } else if (start != data) {
            // Only the unfinished tail of the last line stays, so memory holds one chunk plus
            // the longest line.
            std::memmove(m_data.get(), start, m_size);
        }
        m_scanned = m_size;
    }

private:
    const Handler& m_handler;
    const std::size_t m_maxLineBytes;
    qint64 m_consumed;
    LineStorage m_ownStorage;
    LineStorage& m_storage;
    std::unique_ptr<char[]>& m_data;
    std::size_t& m_capacity;
    std::size_t m_size = 0;
    std::size_t m_scanned = 0; // leading bytes of the pending tail known to hold no newline
    bool m_skipping = false;   // inside a line over the limit, whose bytes are dropped
    qint64 m_skippedBytes = 0; // bytes of that line dropped so far
    int m_skippedLines = 0;
};

template <typename Handler>
void logSkippedLines(const QString& path, const LogLineBuffer<Handler>& buffer,
                     std::size_t maxLineBytes)
{
    if (buffer.skippedLines() > 0) {
        qCWarning(lcLogs).noquote() << "Skipped" << buffer.skippedLines() << "line(s) over"
                                    << maxLineBytes << "bytes in" << base::fingerprint(path);
    }
}

template <typename Handler>
std::optional<qint64> readPlainLogLines(const QString& path, int fd, qint64 offset,
                                        const Handler& handler, LogReadLimits limits)
{
    // Seeking past the end is no failure: the read then finds nothing and returns the offset.
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return std::nullopt;
    }
    LogLineBuffer<Handler> buffer(offset, handler, limits.maxLineBytes);
    for (;;) {
        const std::size_t count = readSome(fd, buffer.room(kPlainChunkSize), kPlainChunkSize);
        if (count == 0) {
            break;
        }
        buffer.commit(count);
    }
    logSkippedLines(path, buffer, limits.maxLineBytes);
    return buffer.consumed();
}

struct DStreamDeleter {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

template <typename Handler>
std::optional<qint64> readCompressedLogLines(const QString& path, int fd, const Handler& handler,
                                             LogReadLimits limits)
{
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<ZSTD_DStream, DStreamDeleter> stream(ZSTD_createDStream());
    if (!stream || ZSTD_isError(ZSTD_initDStream(stream.get()))) {
        return std::nullopt;
    }
    const std::size_t inputSize = std::max<std::size_t>(ZSTD_DStreamInSize(), 1);
    const std::size_t outputSize = std::max<std::size_t>(ZSTD_DStreamOutSize(), 1);
    const auto input = std::make_unique_for_overwrite<char[]>(inputSize);
    LogLineBuffer<Handler> buffer(0, handler, limits.maxLineBytes);
    bool decodedAny = false;
    std::uint64_t decoded = 0;
    std::size_t lastResult = 0;
    for (;;) {
        const std::size_t count = readSome(fd, input.get(), inputSize);
        if (count == 0) {
            break;
        }
        decodedAny = true;
        ZSTD_inBuffer in{input.get(), count, 0};
        // zstd keeps the last byte of a frame until everything before it is flushed, so
        // draining the input also drains the output.
        while (in.pos < in.size) {
            ZSTD_outBuffer out{buffer.room(outputSize), outputSize, 0};
            lastResult = ZSTD_decompressStream(stream.get(), &out, &in);
            if (ZSTD_isError(lastResult)) {
                return std::nullopt;
            }
            decoded += out.pos;
            if (decoded > limits.maxDecodedBytes) {
                // A small file can expand without end: give up rather than decode it all.
                qCWarning(lcLogs).noquote()
                    << "Gave up a compressed log expanding past" << limits.maxDecodedBytes
                    << "bytes:" << base::fingerprint(path);
                return std::nullopt;
            }
            if (out.pos > 0) {
                buffer.commit(out.pos);
            }
        }
    }
    // Only a last frame decoded and flushed to its end makes a whole read.
    if (!decodedAny || lastResult != 0) {
        return std::nullopt;
    }
    logSkippedLines(path, buffer, limits.maxLineBytes);
    return buffer.consumed();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int twoDigits(std::string_view text, std::size_t at)
{
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (Hinnant's days_from_civil).
qint64 daysFromCivil(int year, int month, int day)
{
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<qint64>(era) * 146097 + dayOfEra - 719468;
}

// Seconds east of UTC of a zone designator, or std::nullopt when it is not "Z" or ±HH:MM.
std::optional<int> zoneOffsetSeconds(std::string_view zone)
{
    if (zone == "Z") {
        return 0;
    }
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !isDigit(zone[1]) ||
        !isDigit(zone[2]) || zone[3] != ':' || !isDigit(zone[4]) || !isDigit(zone[5])) {
        return std::nullopt;
    }
    const int hours = twoDigits(zone, 1);
    const int minutes = twoDigits(zone, 4);
    if (hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    const int seconds = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

// The form nearly every line's stamp takes, UTC to the millisecond ("2026-12-22T06:35:50.117Z"),
// read with one test a character: the same instant parseLogTimestamp() gives, or nullopt for a
// text of another form, which it reads then.
std::optional<base::Instant> millisecondUtcStamp(std::string_view text)
{
    if (text.size() != 24) {
        return std::nullopt;
    }
    // Three words of eight characters, "YYYY-MM-", "DDTHH:MM" and ":SS.mmmZ": in each, the digits'
    // bytes less '0' must be at most 9, and the other bytes are the separators.
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    constexpr std::uint64_t kDigitLanes[] = {0x00FFFF00FFFFFFFFULL, 0xFFFF00FFFF00FFFFULL,
                                             0x00FFFFFF00FFFF00ULL};
    constexpr std::uint64_t kSeparators[] = {0x2D00002D00000000ULL, 0x00003A0000540000ULL,
                                             0x5A0000002E00003AULL};
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
    std::uint64_t wrong = 0;
    for (int word = 0; word < 3; ++word) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + 8 * word, sizeof bytes);
        const std::uint64_t digits = (bytes ^ kZeros) & kDigitLanes[word];
        wrong |= (bytes & ~kDigitLanes[word]) ^ kSeparators[word];
        wrong |= (digits | (digits + 0x0606060606060606ULL)) & kHighNibbles;
    }
    if (wrong != 0) {
        return std::nullopt;
    }
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto digit = [bytes](int at) { return static_cast<unsigned>(bytes[at]) - '0'; };
    const auto two = [&digit](int at) { return static_cast<int>(digit(at) * 10 + digit(at + 1)); };
    const int year = two(0) * 100 + two(2);
    const int month = two(5);
    const int day = two(8);
    const int hour = two(11);
    const int minute = two(14);
    const int second = two(17);
    if (hour > 23 || minute > 59 || second > 59 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const qint64 milliseconds = seconds * 1000 + two(20) * 10 + static_cast<int>(digit(22));
    return base::Instant::fromSecondsSince1970(static_cast<double>(milliseconds) / 1000);
}

} // namespace

void releaseLineStorage()
{
    if (!t_lineStorage.inUse) {
        t_lineStorage.data.reset();
        t_lineStorage.capacity = 0;
    }
}

LogFile::LogFile(const QString& path)
    : m_path(path)
    , m_fd(base::openRegularFileDescriptor(path, base::Links::follow))
    , m_compressed(isCompressedLog(path))
{
}

LogFile::~LogFile()
{
    if (m_fd >= 0) {
        ::close(m_fd); // an error while closing changes nothing already read
    }
}

namespace {

template <typename Handler>
std::optional<qint64> readFileLines(const QString& path, int fd, bool compressed, qint64 offset,
                                    const Handler& handler, LogReadLimits limits)
{
    if (fd < 0 || offset < 0) {
        return std::nullopt;
    }
    if (compressed) {
        if (offset != 0) {
            return std::nullopt;
        }
        return readCompressedLogLines(path, fd, handler, limits);
    }
    return readPlainLogLines(path, fd, offset, handler, limits);
}

} // namespace

std::optional<qint64> LogFile::readLines(qint64 offset, const LogLineHandler& handler,
                                         LogReadLimits limits) const
{
    return readFileLines(m_path, m_fd, m_compressed, offset, handler, limits);
}

std::optional<qint64> LogFile::readLinesAt(qint64 offset, const LogLineAtHandler& handler,
                                           LogReadLimits limits) const
{
    return readFileLines(m_path, m_fd, m_compressed, offset, handler, limits);
}

std::optional<std::size_t> LogFile::lineAt(qint64 offset, std::string& buffer,
                                           std::size_t maxBytes) const
{
    buffer.clear();
    if (m_fd < 0 || m_compressed || offset < 0) {
        return std::nullopt;
    }
    // Read a piece at a time up to the newline: the lines asked for are mostly short prompts.
    constexpr std::size_t kPiece = 4096;
    std::size_t size = 0;
    while (size <= maxBytes) {
        buffer.resize(size + kPiece + kLogLinePadding);
        ssize_t count = 0;
        do {
            count = ::pread(m_fd, buffer.data() + size, kPiece,
                            static_cast<off_t>(offset) + static_cast<off_t>(size));
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            break;
        }
        const void* const newline =
            std::memchr(buffer.data() + size, '\n', static_cast<std::size_t>(count));
        if (newline != nullptr) {
            size = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer.data());
            if (size > maxBytes) {
                break;
            }
            // The padding a parser may read past the line is defined.
            std::memset(buffer.data() + size, 0, kLogLinePadding);
            return size;
        }
        size += static_cast<std::size_t>(count);
    }
    buffer.clear();
    return std::nullopt;
}

quint64 LogFile::edgeDigest(qint64 end) const
{
    constexpr qint64 kEdge = 1024;
    if (m_fd < 0 || m_compressed || end <= 0) {
        return 0;
    }
    std::array<char, 2 * kEdge> edges{};
    const qint64 head = end <= 2 * kEdge ? end : kEdge;
    const qint64 tail = end <= 2 * kEdge ? 0 : kEdge;
    if (!readAt(m_fd, edges.data(), static_cast<std::size_t>(head), 0) ||
        !readAt(m_fd, edges.data() + head, static_cast<std::size_t>(tail), end - tail)) {
        return 0;
    }
    const quint64 digest =
        base::murmurHash3x64_128(QByteArrayView(edges.data(), head + tail)).first;
    return digest != 0 ? digest : 1;
}

std::optional<qint64> readLogLines(const QString& path, qint64 offset,
                                   const LogLineHandler& handler, LogReadLimits limits)
{
    // Refused before the file is opened, as the file's own read would refuse them.
    if (offset < 0 || (offset != 0 && isCompressedLog(path))) {
        return std::nullopt;
    }
    return LogFile(path).readLines(offset, handler, limits);
}

std::optional<base::Instant> parseLogTimestamp(std::string_view text)
{
    if (std::optional<base::Instant> stamp = millisecondUtcStamp(text)) {
        return stamp;
    }
    if (text.size() < 20) {
        return std::nullopt;
    }
    for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!isDigit(text[at])) {
            return std::nullopt;
        }
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int year = twoDigits(text, 0) * 100 + twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    const int hour = twoDigits(text, 11);
    const int minute = twoDigits(text, 14);
    const int second = twoDigits(text, 17);
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }

    std::size_t zoneStart = 19;
    int milliseconds = 0;
    if (text[19] == '.') {
        std::size_t at = 20;
        int scale = 100;
        while (at < text.size() && isDigit(text[at])) {
            milliseconds += (text[at] - '0') * scale; // digits past the third are dropped
            scale /= 10;
            ++at;
        }
        if (at == 20) {
            return std::nullopt;
        }
        zoneStart = at;
    }
    const std::optional<int> offset = zoneOffsetSeconds(text.substr(zoneStart));
    if (!offset) {
        return std::nullopt;
    }
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - *offset;
    // Whole milliseconds as an integer first, so the result is the nearest double to them.
    const qint64 totalMilliseconds = seconds * 1000 + milliseconds;
    return base::Instant::fromSecondsSince1970(static_cast<double>(totalMilliseconds) / 1000);
}

std::optional<base::Instant> withinCalendarYears(std::optional<base::Instant> instant)
{
    constexpr double kYear10000 = 253402300800.0; // 10000-01-01T00:00:00Z, seconds since 1970
    if (!instant || !(instant->secondsSince1970 >= base::Instant::distantPast().secondsSince1970 &&
                      instant->secondsSince1970 < kYear10000)) {
        return std::nullopt;
    }
    return instant;
}

} // namespace quillmere::platform
