#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::platform {
class ReadOnlyDatabase;
}

namespace quillmere::providers::opencode {

struct OpenCodeHosts;

// One usable row of OpenCode's `credential` table: an OAuth sign-in or an API key.
struct OpenCodeV2Login {
    QString rowID;
    QString token; // never empty
    std::optional<QString> orgID;
    std::optional<base::Instant> expiresAt;
    bool isOAuth = false;

    bool operator==(const OpenCodeV2Login&) const = default;

    // The row id and organisation only: the token never reaches a log.
    QString debugDescription() const;

    // A row's `value` column (empty for NULL); nullopt when it holds no usable token, is not
    // JSON, or names a server that is not OpenCode's.
    static std::optional<OpenCodeV2Login> parse(const QString& rowID, const QString& value,
                                                const OpenCodeHosts& hosts);
    // An https address on OpenCode's service or console host, in any letter case.
    static bool isOpenCodeServer(const QString& url, const OpenCodeHosts& hosts);
};

// What OpenCode's database says about its sign-in.
struct OpenCodeV2SignIn {
    enum class Kind {
        login,      // a usable credential, in `login`
        v1,         // no credential table: an older OpenCode with JSON auth files
        signedOut,  // the table holds no usable OpenCode credential
        unreadable, // the database could not be read
    };

    Kind kind = Kind::v1;
    std::optional<OpenCodeV2Login> login; // set exactly for Kind::login

    bool operator==(const OpenCodeV2SignIn&) const = default;

    static OpenCodeV2SignIn of(Kind kind) { return OpenCodeV2SignIn{kind, std::nullopt}; }
    static OpenCodeV2SignIn of(OpenCodeV2Login login)
    {
        return OpenCodeV2SignIn{Kind::login, std::move(login)};
    }

    // The credential table of an open OpenCode database: an OAuth sign-in with an organisation
    // first, then a Go credential, then an OpenCode key. nullopt when a query fails (busy,
    // malformed). Blocking: the caller's worker.
    static std::optional<OpenCodeV2SignIn> read(const platform::ReadOnlyDatabase& database,
                                                const OpenCodeHosts& hosts);
};

} // namespace quillmere::providers::opencode
