#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace quillmere::services::testkit {

// An Ed25519 key pair made for one test run; its private half never leaves memory.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QByteArray publicKey() const;               // 32 raw bytes
    QString sign(const QByteArray& data) const; // base64

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

// One entry of a tar archive made for a test.
struct TarEntry {
    enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
    Kind kind = Kind::File;
    QString name;
    QByteArray contents; // a file's bytes, or a link's target
    int mode = 0644;
};

// A gzip-compressed tar of `entries`, written by libarchive as given (no name checks).
QByteArray tarArchive(const QList<TarEntry>& entries);

} // namespace quillmere::services::testkit
