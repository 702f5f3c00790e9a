#pragma once

#include "core/ToolID.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::providers::keys {

// Where one provider's secret (an API key, an admin key, a console cookie, a session token)
// comes from: the item saved in the keyring under `account`, key files other tools keep in the
// home folder, and environment variables, resolved in that order. A plain value; it caches
// nothing, so every call goes to the keyring, the files and the environment anew.
//
// The keyring is reached through APIKeyring::shared(), whose index of saved accounts lets
// status() answer without waiting. Call on the main thread.
struct APIKeyStore {
    enum class Status {
        overrideActive,  // a saved key, and an outside key it overrides
        saved,           // only a saved key
        fromEnvironment, // no saved key; an environment variable or key file has one
        notSet,
    };

    // Where a resolved secret came from, as the user would look for it.
    struct Resolved {
        enum class Source { saved, keyFile, environment };

        QString key; // trimmed, never empty
        Source source = Source::saved;
        QString origin; // the file's path or the variable's name; empty for a saved key

        // "the key saved in Quillmere", "the file ~/.fireworks/auth.ini", "FIREWORKS_API_KEY".
        QString originText() const;
        // The sentence refusing a key that cannot be sent (a control character or line break,
        // or for a bearer token also a blank), naming `what` ("Your Fireworks API key") and
        // where it came from; nullopt when the key can be sent.
        std::optional<QString> refusal(const QString& what, bool bearer = true) const;
    };

    using KeyFileParser = std::function<std::optional<QString>(const QString& text)>;

    QString account;
    QStringList environmentNames;  // in priority order
    QStringList configPaths;       // absolute, in priority order
    KeyFileParser configKeyParser; // empty: parseKeyFile

    // The keyring service every provider secret is saved under.
    static const QString kService;

    // The secret a provider uses: the saved key, else the first key file that yields one, else
    // the first environment variable that is set and not blank. Resolve afresh for each use.
    QCoro::Task<std::optional<Resolved>> resolved() const;
    QCoro::Task<std::optional<QString>> resolvedKey() const;
    // The saved half comes from the keyring's index, so this never waits.
    Status status() const;
    // What a key file or environment variable yields (the environment first), or nullopt.
    std::optional<QString> externalKey() const;

    // The saved item's trimmed text; nullopt when missing, unreadable (a locked keyring
    // included), not UTF-8 or blank. Never prompts.
    static QCoro::Task<std::optional<QString>> savedKey(QString account);
    // Saves the trimmed key, or removes the item when it is blank. True on success.
    static QCoro::Task<bool> save(QString key, QString account);
    // Removes the saved item; true when it is gone or was never there.
    static QCoro::Task<bool> remove(QString account);

    static std::optional<QString> environmentKey(const QStringList& names);
    static std::optional<QString> configFileKey(const QStringList& paths,
                                                const KeyFileParser& parser);
    // A file without "{" is the key as a whole; a JSON object gives its "apiKey", "api_key" or
    // "key" member, the first that is a non-blank text.
    static std::optional<QString> parseKeyFile(const QString& text);

    // The stores the system defines, built afresh (home-folder paths follow the current home).
    // REQUIRES: the tool's descriptor names key sources.
    static APIKeyStore forTool(core::ToolID tool);
    static APIKeyStore deepSeekPlatform();
    static APIKeyStore grokBotCursorSession();
    static APIKeyStore mistralSession();
    static APIKeyStore openCodeGoCookie();
    static APIKeyStore cursorSession();
    static APIKeyStore openCodeGoAccounts();
    // One TypeSafe console session; `accountID` is the account's upper-case UUID text.
    static APIKeyStore typeSafeSession(const QString& accountID);
};

} // namespace quillmere::providers::keys
