#pragma once

#include "base/Status.h"
#include "system/InstallLayout.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::services {

// Why no update is installed into `layout`, as the sentence the updater shows: its install
// folder or its versions folder is not the user's alone (another user owns it, or others can
// write to it, and whoever can change it can change the build that starts). None when both are
// the user's alone. Reads the file system; any thread.
std::optional<QString> installFolderRefusal(const system::InstallLayout& layout);

// Checks the detached Ed25519 `signatureBase64` of `archive` against `publicKey` (32 raw bytes)
// with OpenSSL. Fails with a sentence when any of them is missing or malformed, or the
// signature does not match. Any thread.
base::Status verifyUpdateSignature(const QByteArray& archive, const QString& signatureBase64,
                                   const QByteArray& publicKey);

// Unpacks the tar `archive` (gzip, xz or zstd) into `destination`, which must not exist yet.
// Entries with absolute names, a ".." part, hard links and special files refuse the whole
// archive, and so does a link that, followed through the links unpacked with it, leads outside
// the folder or to nothing in it. Files and folders keep only the owner's permissions and read
// and execute for others: no set-user-id bit, nothing writable by others. It is unpacked
// beside `destination` first and renamed into place only when complete, so a failure leaves
// nothing behind, and a link found where the unpacked files go is removed as a link, never
// emptied through. Any thread.
base::Status unpackUpdateArchive(const QByteArray& archive, const QString& destination);

// Where an update archive names its own build, in decimal digits (a line end may follow).
// The feed's build number is not signed, so the signed archive's own is the one believed.
inline constexpr const char* kUpdateBuildFile = "share/quillmere/build";

// The build the unpacked update in `versionFolder` names in kUpdateBuildFile; none when the
// file is missing or holds anything else. Any thread.
std::optional<qint64> unpackedUpdateBuild(const QString& versionFolder);

// A downloaded update and what it must prove before it may wait to be installed.
struct UpdateCandidate {
    QByteArray archive;
    QString signatureBase64;
    qint64 build = 0;                   // as the feed lists it
    std::optional<qint64> runningBuild; // none: this build names none
};

// Checks `candidate`'s signature against `publicKey`, unpacks it afresh into `folder` and
// checks that the build the archive names is the feed's and newer than the running one, and
// that `program` (relative to the folder) is an executable. Whatever an earlier try left at
// `folder` goes first, a link there as a link. On any failure nothing stays in `folder` and the
// sentence says why. Any thread.
base::Status stageUpdate(const UpdateCandidate& candidate, const QByteArray& publicKey,
                         const QString& folder, const QString& program);

// Points <root>/current at `versionFolder` with one rename(2), so the launcher runs either the
// old build or the new one, never neither.
base::Status pointCurrentLinkAt(const system::InstallLayout& layout, const QString& versionFolder);

} // namespace quillmere::services
