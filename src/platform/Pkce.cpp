/*
 * Makes the two halves of a PKCE exchange, a random verifier and the challenge derived from it,
 * both as base64url text.
 */
#include "platform/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace quillmere::platform {

namespace {
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

QString pkceCodeVerifier()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64Url(QByteArray(reinterpret_cast<const char*>(words.data()),
                                static_cast<qsizetype>(words.size() * sizeof(quint32))));
}

QString pkceCodeChallenge(const QString& verifier)
{
    // Hashes the verifier's text, not the 32 bytes it encodes, and encodes the raw digest rather
    // than its hex form.
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace quillmere::platform
