#pragma once

#include "base/Instant.h"
#include "base/Lifetime.h"
#include "system/SecretStore.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <mutex>
#include <optional>

namespace quillmere::base {
class SerialExecutor;
}

namespace quillmere::providers::cursor {

class CursorOwnSession;

// Finds the session token with which the main Cursor account's usage is read, and turns tokens
// and pasted cookies into the session cookie value "<user id>%3A%3A<token>". Looks, in order,
// in Quillmere's own sign-in (when given one), the Cursor app's state database, the Cursor command
// line's auth file and its keyring item; everything it reads belongs to Cursor and is only read.
// Lookups run on the main thread (the database and file on a worker of the caller's); the two cells
// are guarded by their own locks. Never fails: a missing or malformed store holds no token.
class CursorSessionSource {
public:
    enum class Source { quillmere, app, cli };

    struct Lookup {
        // unreadable: no other source had a token and Cursor's database failed to answer
        // (busy, locked, damaged), so whether it holds one is unknown.
        enum class Kind { found, encrypted, notFound, unreadable };
        Kind kind = Kind::notFound;
        QString token;               // found only
        Source source = Source::app; // found only

        bool operator==(const Lookup&) const = default;
    };

    // The folders default to the user's; `secrets` to the application's keyring. A lookup that
    // outlives `secrets` finds no keyring item. Without `ownSession` Quillmere's own sign-in is
    // not consulted.
    explicit CursorSessionSource(QString home = {}, QString configHome = {},
                                 system::SecretStore* secrets = nullptr,
                                 std::shared_ptr<CursorOwnSession> ownSession = {});
    ~CursorSessionSource();

    // The own sign-in's token (renewed when due at `now`, the system clock's by default), else
    // the app's, else the command line's; the outcome's text is kept for statusLine(). The
    // caller keeps this object alive until the task ends.
    QCoro::Task<Lookup> resolve(std::optional<base::Instant> now = std::nullopt);
    // The Cursor app's cached e-mail, when present and not empty. Blocking.
    std::optional<QString> cachedEmail() const;
    // "Cursor sign-in: " and the outcome of the last lookup of this run, by any source object.
    static QString statusLine();
    // Back to "not looked up": each test starts from a run with no lookup.
    static void forgetLastLookup();
    QString stateDatabasePath() const;
    // Quillmere's own sign-in this source consults first; null when none.
    const std::shared_ptr<CursorOwnSession>& ownSession() const { return m_ownSession; }
    QString authFilePath() const;

    // What the state database held of some keys, and whether it failed to answer.
    struct StateValues {
        QHash<QString, QString> values;
        bool unreadable = false; // it exists but could not be opened or read
    };
    // Blocking: each key's value from `cursorDiskKV`, else `ItemTable`, enclosing double quotes
    // removed. A missing database or table holds nothing and is no failure.
    static StateValues readStateValues(const QString& databasePath, const QStringList& keys);
    // Blocking: the auth file's "accessToken" when it carries a user id.
    static std::optional<QString> authFileToken(const QString& path);

    // The JSON object in the middle part of a session token, read as base64 in either alphabet
    // and padded; `strict` refuses any other character, else such characters are skipped. Its
    // signature is not checked.
    static std::optional<QJsonObject> tokenClaims(QStringView token, bool strict);
    // The user id of a session token: the part of its `sub` after the last "|".
    static std::optional<QString> tokenSubject(QStringView token);
    // "<user id>%3A%3A<token>"; nullopt without a user id.
    static std::optional<QString> cookieValue(const std::optional<QString>& userID,
                                              const QString& token);
    // A cookie value from a pasted "Cookie:" line, cookie list, token pair, cookie value or bare
    // token; nullopt for anything else.
    static std::optional<QString> parsePastedCookie(const QString& pasted);
    static QString sourceText(Source source);
    static QString lookupText(const Lookup& lookup);

    static constexpr QLatin1StringView kEncryptedPrefix{"cursor-safe-storage:"};
    // What a reader of the main account says when the lookup found only an encrypted token.
    static constexpr QLatin1StringView kEncryptedSentence{
        "Cursor's sign-in is encrypted. Sign in to Cursor here."};
    static constexpr QLatin1StringView kTokenKey{"cursorAuth/accessToken"};
    static constexpr QLatin1StringView kEmailKey{"cursorAuth/cachedEmail"};

private:
    QCoro::Task<std::optional<QString>> keyringToken();
    bool isKeyringGone() const;

    const QString m_home;
    const QString m_configHome;
    system::SecretStore* m_secrets; // the application's keyring unless a test gives one
    const std::optional<base::Lifetime::Watch> m_secretsAlive; // of m_secrets, when given
    const std::shared_ptr<CursorOwnSession> m_ownSession;

    struct KeyringCache {
        system::SecretItemDates stamp;
        std::optional<QString> token;
    };
    std::mutex m_cacheMutex;
    std::optional<KeyringCache> m_cliTokenCache; // guarded by m_cacheMutex

    std::unique_ptr<base::SerialExecutor> m_worker; // reads the database and the auth file
};

} // namespace quillmere::providers::cursor
