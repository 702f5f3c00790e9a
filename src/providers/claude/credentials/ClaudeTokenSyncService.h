#pragma once

#include "providers/claude/credentials/ClaudeTokenSync.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>

namespace quillmere::providers::claude {

// Sync of the local Claude accounts' tokens between the user's computers. Only what the
// application core calls is here yet; the sync is off until it is built.
class ClaudeTokenSyncService {
public:
    static ClaudeTokenSyncService& shared()
    {
        static ClaudeTokenSyncService service;
        return service;
    }

    // Starts the sync when "QM.pro.iCloudDataSyncEnabled" is on and a sync folder is chosen.
    void start() {}
    // Pushes the pending local accounts at once.
    void flushPending() {}
    // The other computers' records for the account signed in at `configDir`; empty while the
    // sync is off.
    QList<ClaudeTokenSync::RemoteDevice> remotes(const QString& configDir) const
    {
        Q_UNUSED(configDir);
        return {};
    }

    // Lowercase hexadecimal SHA-256 of the text's UTF-8 bytes: the only form in which tokens
    // are remembered.
    static QString sha256Hex(const QString& text)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
};

} // namespace quillmere::providers::claude
