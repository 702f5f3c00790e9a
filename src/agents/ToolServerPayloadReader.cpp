#include "agents/ToolServerPayloadReader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmere::agents {

namespace {

// The whole file behind `fd`, read straight into the array, with at least SIMDJSON_PADDING bytes
// of capacity after its end so that the parser reads it in place; std::nullopt when a read fails.
std::optional<QByteArray> readAll(int fd, off_t sizeHint)
{
    // One byte past the expected size lets the read that finds the end need no growth.
    QByteArray bytes(static_cast<qsizetype>(sizeHint) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (true) {
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2); // the file grew while we read it
        }
        const ssize_t count =
            ::read(fd, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        used += count;
    }
    bytes.truncate(used);
    bytes.reserve(used + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    return bytes;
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

bool ToolServerPayloadReader::read(widgets::WidgetPayload& payload)
{
    struct stat status {};
    if (m_identity && m_path && ::stat(QFile::encodeName(*m_path).constData(), &status) == 0 &&
        identityOf(status) == *m_identity) {
        payload = m_payload; // shares the lists, copies nothing
        return true;
    }
    m_identity.reset();
    m_payload = widgets::WidgetPayload::empty();
    if (!readFresh(payload)) {
        payload = widgets::WidgetPayload::empty();
        return false;
    }
    return true;
}

bool ToolServerPayloadReader::readFresh(widgets::WidgetPayload& payload)
{
    if (!m_path) {
        return false;
    }
    const int fd = ::open(QFile::encodeName(*m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The identity of the open file, not of the path: a publish between the two cannot pair
    // new bytes with an old identity.
    struct stat status {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes = readAll(fd, status.st_size);
    }
    ::close(fd);
    if (!bytes) {
        return false;
    }
    std::optional<widgets::WidgetPayload> decoded = widgets::WidgetPayload::decodeForAgents(
        simdjson::padded_string_view(bytes->constData(), static_cast<size_t>(bytes->size()),
                                     static_cast<size_t>(bytes->capacity())),
        m_parser);
    if (!decoded) {
        return false;
    }
    m_payload = std::move(*decoded);
    m_identity = identityOf(status);
    payload = m_payload;
    return true;
}

} // namespace quillmere::agents
