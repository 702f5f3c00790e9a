#pragma once

#include <QByteArrayView>

namespace quillmere::base {

// True when `value` may go into an HTTP header as it is: printable ASCII only (space to "~"),
// so no CR or LF can end the header early and add one of its own, and no other control
// character reaches the wire. Values read from files or replies (tokens above all) are checked
// with it before a request is built.
bool isSafeHeaderValue(QByteArrayView value);

} // namespace quillmere::base
