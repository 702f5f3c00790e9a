#pragma once

#include <QByteArrayView>

#include <string.h>

namespace quillmere::base {

// Hands `visit` each non-empty line of `bytes` (the pieces between line feeds, without them),
// the last line first, as views into `bytes`: no line is copied, so a tail of millions of
// short lines costs nothing beyond the tail itself. Stops as soon as `visit` returns false.
// Pure; any thread.
template <typename Visit>
void forEachLineNewestFirst(QByteArrayView bytes, Visit visit)
{
    const char* const begin = bytes.data();
    qsizetype end = bytes.size();
    while (end > 0) {
        const void* feed = ::memrchr(begin, '\n', static_cast<size_t>(end));
        const qsizetype start = feed ? static_cast<const char*>(feed) - begin + 1 : 0;
        if (start < end && !visit(QByteArrayView(begin + start, end - start))) {
            return;
        }
        end = start > 0 ? start - 1 : 0;
    }
}

} // namespace quillmere::base
