#pragma once

#include <QCryptographicHash>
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

    // Lowercase hexadecimal SHA-256 of the text's UTF-8 bytes: the only form in which tokens
    // are remembered.
    static QString sha256Hex(const QString& text)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
};

} // namespace quillmere::providers::claude
