#include "agents/ToolServerPayloadReader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quillmere::agents {

namespace {

// The whole file behind `fd`, read straight into `bytes` (whose storage is reused), with at
// least SIMDJSON_PADDING bytes of capacity after its end so that the parser reads it in place.
// tooLarge when the file grows past `maxBytes` while it is read, unavailable when a read fails.
PayloadRead readAll(int fd, off_t sizeHint, qint64 maxBytes, QByteArray& bytes)
{
    // One byte past the expected size lets the read that finds the end need no growth.
    bytes.resize(static_cast<qsizetype>(sizeHint) + 1);
    qsizetype used = 0;
    while (true) {
        if (used > maxBytes) {
            return PayloadRead::tooLarge;
        }
        if (used == bytes.size()) {
            // The file grew while we read it.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t count =
            ::read(fd, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return PayloadRead::unavailable;
        }
        if (count == 0) {
            break;
        }
        used += count;
    }
    bytes.truncate(used);
    bytes.reserve(used + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    return PayloadRead::read;
}

} // namespace

ToolServerPayloadReader::ToolServerPayloadReader(std::optional<QString> path)
    : m_path(std::move(path))
{
}

ToolServerPayloadReader::FileIdentity ToolServerPayloadReader::identityOf(const struct stat& status)
{
    return FileIdentity{status.st_dev, status.st_ino, status.st_size,
                        static_cast<qint64>(status.st_mtim.tv_sec) * 1'000'000'000 +
                            status.st_mtim.tv_nsec};
}

PayloadRead ToolServerPayloadReader::read(widgets::WidgetPayload& payload)
{
    struct stat status {};
    if (m_identity && m_path && ::stat(QFile::encodeName(*m_path).constData(), &status) == 0 &&
        identityOf(status) == *m_identity) {
        payload = m_payload; // shares the lists, copies nothing
        return PayloadRead::read;
    }
    m_identity.reset();
    m_payload = widgets::WidgetPayload::empty();
    const PayloadRead outcome = readFresh(payload);
    if (outcome != PayloadRead::read) {
        payload = widgets::WidgetPayload::empty();
    }
    return outcome;
}

PayloadRead ToolServerPayloadReader::readFresh(widgets::WidgetPayload& payload)
{
    if (!m_path) {
        return PayloadRead::unavailable;
    }
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    const int fd =
        ::open(QFile::encodeName(*m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return PayloadRead::unavailable;
    }
    // The identity of the open file, not of the path: a publish between the two cannot pair
    // new bytes with an old identity.
    struct stat status {};
    PayloadRead outcome = PayloadRead::unavailable;
    QByteArray& bytes = m_bytes;
    if (::fstat(fd, &status) != 0) {
        outcome = PayloadRead::unavailable;
    } else if (!S_ISREG(status.st_mode)) {
        outcome = PayloadRead::notAFile;
    } else if (status.st_size > kMaxPayloadBytes) {
        outcome = PayloadRead::tooLarge; // refused before a byte is read
    } else {
        outcome = readAll(fd, status.st_size, kMaxPayloadBytes, bytes);
    }
    ::close(fd);
    if (outcome != PayloadRead::read) {
        return outcome;
    }
    // The decoder keeps the text and hands back the room of the one it kept before.
    std::optional<widgets::WidgetPayload> decoded = m_decoder.decode(bytes);
    if (!decoded) {
        return PayloadRead::unavailable;
    }
    m_payload = std::move(*decoded);
    m_identity = identityOf(status);
    payload = m_payload;
    return PayloadRead::read;
}

} // namespace quillmere::agents
