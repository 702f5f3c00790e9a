#include "providers/common/JwtPayload.h"

#include <QByteArray>
#include <QJsonDocument>

namespace quillmere::providers {

std::optional<QJsonObject> jwtPayload(QStringView piece)
{
    QByteArray payload = piece.toLatin1().replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

} // namespace quillmere::providers
