#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::sync {

// This computer's record for the web view. Linux has no record database, so nothing is ever
// uploaded or removed; the mirror push still stages its upload here. Main thread.
class WebMirror {
public:
    struct Upload {
        QByteArray envelope;
        QString machineID;
        QString machineLabel;
        base::Instant pushedAt;
    };

    static WebMirror& shared();

    // Uploads the pending upload, if any. Nothing to upload to yet.
    void saveRecord(base::Instant /*now*/) {}
    // Deletes this computer's record. Nothing to delete yet.
    void removeRecord(const QString& /*machineID*/, base::Instant /*now*/) {}
    // Forgets failures and in-flight state, as when the web setting changes.
    void resetRetryState() {}

    std::optional<Upload> pendingUpload;
};

} // namespace quillmere::sync
