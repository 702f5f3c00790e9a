#pragma once

#include "agents/AgentPayloadDecoder.h"
#include "agents/ToolServer.h"
#include "widgets/contract/WidgetPayload.h"

#include <QString>

#include <sys/types.h>

#include <optional>

struct stat;

namespace quillmere::agents {

// Reads the payload file for the agent tool server and keeps what it decoded: while the file's
// device, inode, size and modification time (in nanoseconds) stay the same, the next call hands
// out the kept payload without reading the file again. The application replaces the file by
// renaming a new one over it, so any publish changes the inode. Only a regular file of at most
// kMaxPayloadBytes is read, and opening it never waits (a FIFO in its place is refused at
// once). Used on one thread.
class ToolServerPayloadReader {
public:
    static constexpr qint64 kMaxPayloadBytes = widgets::WidgetPayload::kMaxFileBytes;

    // `path` is the payload file; std::nullopt when there is no container (every read fails).
    explicit ToolServerPayloadReader(std::optional<QString> path);

    // Fills `payload` as WidgetPayload::decodeForAgents() reads it (its tools hold only what
    // agents are answered from) when the file reads and decodes; otherwise `payload` is
    // WidgetPayload::empty() and the result says why.
    PayloadRead read(widgets::WidgetPayload& payload);

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNanoseconds = 0;

        bool operator==(const FileIdentity&) const = default;
    };

    static FileIdentity identityOf(const struct stat& status);
    PayloadRead readFresh(widgets::WidgetPayload& payload);

    const std::optional<QString> m_path;
    std::optional<FileIdentity> m_identity; // of the file m_payload was decoded from
    widgets::WidgetPayload m_payload;
    AgentPayloadDecoder m_decoder; // kept: its buffers fit the next payload as well
    QByteArray m_bytes;            // the room the file's text is read into
};

} // namespace quillmere::agents
