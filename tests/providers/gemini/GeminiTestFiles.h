#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

namespace quillmere::testing {

// Writes `bytes` to `path`, making its folders, and gives it `modified` as its modification
// time when one is given. False when the file could not be written.
inline bool writeGeminiFile(const QString& path, const QByteArray& bytes,
                            std::optional<base::Instant> modified = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return false;
    }
    file.flush(); // a later flush would move the time again
    return !modified || file.setFileTime(modified->toDateTime(), QFileDevice::FileModificationTime);
}

} // namespace quillmere::testing
