#pragma once

#include <QtGlobal>

#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere::system {

// What a watched folder reports: every entry created, written, renamed, deleted or changed in
// attributes inside it (not in its subfolders), and itself when it is deleted or moved.
inline constexpr quint32 kInotifyFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                              IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Hands every event queued on a non-blocking inotify descriptor to `handle(descriptor, mask,
// name)`, the name empty when the event is about the watched path itself.
template <typename Handle>
void readInotifyEvents(int inotify, Handle&& handle)
{
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            handle(event->wd, event->mask, event->len > 0 ? event->name : "");
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

} // namespace quillmere::system
