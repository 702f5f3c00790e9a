#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::sync {

// The providers the phone may ask to read itself, in this order.
enum class DirectProvider { claude, codex };

QString toRaw(DirectProvider provider);
std::optional<DirectProvider> directProviderFromRaw(const QString& raw);
const QList<DirectProvider>& allDirectProviders();

// Who made a staged token. This program only writes macExported.
enum class DirectTokenOrigin { macExported, deviceLogin };

QString toRaw(DirectTokenOrigin origin);
std::optional<DirectTokenOrigin> directTokenOriginFromRaw(const QString& raw);

// A provider sign-in staged for the user's phone, so that it can read usage itself. Holds
// secrets: it goes to the keyring only, never into a file, a log, argv or the sync folder.
// A plain value compared field by field.
struct DirectToken {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresAtUnixSeconds;
    std::optional<QString> subscriptionType;
    base::Instant updatedAt;
    DirectTokenOrigin origin = DirectTokenOrigin::macExported;

    bool operator==(const DirectToken&) const = default;

    // The item's compact JSON: keys are the field names, absent fields left out, `updatedAt`
    // in seconds since 2001, the expiry in seconds since 1970. nullopt when a number is not
    // finite (JSON cannot hold it).
    std::optional<QByteArray> encoded() const;
    // nullopt unless `data` is an object with a text "accessToken" and a number "updatedAt",
    // optional keys of their own type (or null) and an "origin" that names a case (missing
    // means macExported).
    static std::optional<DirectToken> decode(const QByteArray& data);
};

} // namespace quillmere::sync
