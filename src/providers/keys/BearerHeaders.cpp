/*
 * Puts the key, unchanged and as UTF-8, into the headers of a request for JSON.
 */
#include "providers/keys/BearerHeaders.h"

namespace quillmere::providers::keys {

HeaderList bearerHeaders(const QString& key)
{
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key.toUtf8()},
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

} // namespace quillmere::providers::keys
