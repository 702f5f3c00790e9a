#pragma once

#include <QByteArray>
#include <QString>

namespace quillmere::testing {

// A session token whose payload is `payload` (JSON text), written URL-safe without padding as
// Cursor's tokens are. The signature is not checked by anyone.
inline QString cursorToken(const QByteArray& payload)
{
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' + part(payload) + QStringLiteral(".sig");
}

inline QString cursorTokenFor(const QString& subject)
{
    return cursorToken(R"({"sub":")" + subject.toUtf8() + R"(","exp":1900000000})");
}

} // namespace quillmere::testing
