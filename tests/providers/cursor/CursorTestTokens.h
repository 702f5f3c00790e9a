#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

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

// Writes a Cursor state database at `path` whose only sign-in is Cursor's encrypted one; false
// when it could not be written.
inline bool writeEncryptedCursorState(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* database = nullptr;
    bool written = sqlite3_open(path.toUtf8().constData(), &database) == SQLITE_OK;
    written = written && sqlite3_exec(database,
                                      "CREATE TABLE ItemTable (key TEXT, value BLOB);"
                                      "INSERT INTO ItemTable VALUES ('cursorAuth/accessToken', "
                                      "'cursor-safe-storage:djEwAAAA');",
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(database);
    return written;
}

} // namespace quillmere::testing
