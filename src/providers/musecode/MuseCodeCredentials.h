#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <mutex>
#include <optional>

namespace quillmere::providers::musecode {

// The sign-in that the `muse` command line keeps: its auth file, or its item in the desktop
// keyring (service kKeyringService, account "meta"). The refresh reads the keyring without
// prompting; requestKeychainAccess() is the one read that lets the desktop ask the user to
// unlock. Main thread.
namespace MuseCodeCredentials {

inline const QString kKeyringService = QStringLiteral("com.meta.muse.credentials");
inline const QString kKeyringAccount = QStringLiteral("meta");
inline const QString kTokenPrefix = QStringLiteral("mcd:");

struct KeychainRead {
    enum class Kind { token, notFound, accessNeeded, unreadable };

    Kind kind = Kind::unreadable;
    QString token; // for Kind::token

    bool operator==(const KeychainRead&) const = default;
};

// The token of the latest access request that gave one, kept in memory only. Thread-safe.
class GrantedToken {
public:
    static GrantedToken& shared();

    std::optional<QString> token() const;
    void set(const QString& token);
    void clear();

private:
    mutable std::mutex m_lock;
    std::optional<QString> m_token; // GUARDED_BY(m_lock)
};

// $XDG_CONFIG_HOME/muse/auth.json when that is absolute, else ~/.config/muse/auth.json.
QString authFilePath();
// Trimmed text starting with the device-code prefix and longer than it.
std::optional<QString> usableToken(const QJsonValue& value);
std::optional<QString> tokenFromAuthFile(const QByteArray& data);
std::optional<QString> tokenFromKeychainData(const QByteArray& data);
// The keyring item; `allowUI` lets the desktop show its unlock prompt first. Reads take turns
// in the order asked, so one waits behind a prompt the user is still answering.
QCoro::Task<KeychainRead> readKeychain(bool allowUI);
// The user-started read: a token it gives is kept in GrantedToken::shared().
QCoro::Task<KeychainRead> requestKeychainAccess();

} // namespace MuseCodeCredentials

} // namespace quillmere::providers::musecode
