#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillmere::base {

// `bytes` read as UTF-8; std::nullopt when any of them is not UTF-8, including a character cut
// short at the end. A leading byte order mark is dropped. Any thread.
std::optional<QString> strictUtf8(QByteArrayView bytes);

} // namespace quillmere::base
