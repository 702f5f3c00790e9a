#pragma once

#include <QJsonObject>
#include <QStringView>

#include <optional>

namespace quillmere::providers {

// The claims of a JWT's middle piece, read without checking any signature: base64url with or
// without padding, which must decode to a JSON object; nullopt otherwise.
std::optional<QJsonObject> jwtPayload(QStringView piece);

} // namespace quillmere::providers
