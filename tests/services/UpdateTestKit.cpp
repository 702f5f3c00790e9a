/*
 * Makes the inputs for the update tests without touching the disk: Ed25519 keys and signatures
 * through OpenSSL, and gzip-compressed tar archives through libarchive. The signature covers the
 * finished archive bytes, so a test calls tarArchive first and signs its result. Entries are
 * written in the order of the list with names and targets unchanged, which lets a test make
 * archives that unpacking must refuse.
 */
#include "UpdateTestKit.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace quillmere::services::testkit {

// Defined here to keep OpenSSL out of the header. The unique_ptr to it needs the full type when it
// is destroyed, so the destructor has to be in this file too.
struct TestSigningKey::Key {
    EVP_PKEY* key = nullptr;
};

TestSigningKey::TestSigningKey()
    : m_key(std::make_unique<Key>())
{
    m_key->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
}

TestSigningKey::~TestSigningKey()
{
    // The struct does not free its pointer by itself. Copying is deleted in the class, so the key
    // is freed once.
    EVP_PKEY_free(m_key->key);
}

QByteArray TestSigningKey::publicKey() const
{
    QByteArray raw(32, '\0');
    // Goes in as the size of the buffer and comes back as the bytes written; a raw Ed25519 public
    // key has 32.
    size_t length = static_cast<size_t>(raw.size());
    EVP_PKEY_get_raw_public_key(m_key->key, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QString TestSigningKey::sign(const QByteArray& data) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    size_t length = static_cast<size_t>(signature.size());
    // Ed25519 does its own hashing, so OpenSSL wants no digest here and takes the data in one
    // call. The 64 signature bytes become 88 characters of base64.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.constData()),
                   static_cast<size_t>(data.size()));
    EVP_MD_CTX_free(context);
    return QString::fromLatin1(signature.toBase64());
}

QByteArray tarArchive(const QList<TarEntry>& entries)
{
    // libarchive writes into this fixed buffer of 4194304 bytes and does not enlarge it, so the
    // compressed archive has to fit.
    QByteArray buffer(4 << 20, '\0');
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open_memory(writer, buffer.data(), static_cast<size_t>(buffer.size()), &used);
    for (const TarEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        const QByteArray name = item.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        // Sets the permission bits, special ones such as 04000 included. The file type is set
        // apart from them below.
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size is part of the tar header, so it has to be known before the header is
            // written.
            archive_entry_set_size(entry, item.contents.size());
            break;
        case TarEntry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.contents.constData());
            break;
        case TarEntry::Kind::Hardlink:
            // A hard link is an ordinary file entry that names another path. It carries no data,
            // so nothing is written after its header.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.contents.constData());
            break;
        case TarEntry::Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(writer, entry);
        if (item.kind == TarEntry::Kind::File) {
            archive_write_data(writer, item.contents.constData(),
                               static_cast<size_t>(item.contents.size()));
        }
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the end of the archive. `used` is final only after
    // it, so the buffer is cut afterwards.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.truncate(static_cast<qsizetype>(used));
    return buffer;
}

} // namespace quillmere::services::testkit
