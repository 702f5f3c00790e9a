#include "services/UpdateInstaller.h"

#include "UpdateTestKit.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::services {
namespace {

using testkit::TarEntry;

QByteArray programArchive()
{
    return testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), QByteArray("#!/bin/sh\n"), 0755},
         {TarEntry::Kind::Symlink, QStringLiteral("bin/q"), QByteArray("quillmere"), 0777}});
}

enum class Signer { Good, Tampered, OtherKey, None, Malformed };

struct SignatureCase {
    const char* name;
    Signer signer;
    bool accepted;
};

const SignatureCase kSignatureCases[] = {
    {"Good", Signer::Good, true},
    {"ArchiveChangedAfterSigning", Signer::Tampered, false},
    {"SignedWithAnotherKey", Signer::OtherKey, false},
    {"Unsigned", Signer::None, false},
    {"NotBase64", Signer::Malformed, false},
};

class UpdateSignatureTest : public ::quillmere::testing::TableTest<SignatureCase> {};

TABLE_TEST_P(UpdateSignatureTest, OnlyOurKeysSignatureOverTheseBytesIsAccepted)
{
    const testkit::TestSigningKey ours;
    const testkit::TestSigningKey theirs;
    const QByteArray archive = programArchive();
    QString signature;
    switch (GetParam().signer) {
    case Signer::Good:
    case Signer::Tampered:
        signature = ours.sign(archive);
        break;
    case Signer::OtherKey:
        signature = theirs.sign(archive);
        break;
    case Signer::None:
        break;
    case Signer::Malformed:
        signature = QStringLiteral("not base64 at all!");
        break;
    }
    QByteArray checked = archive;
    if (GetParam().signer == Signer::Tampered) {
        checked[checked.size() / 2] = static_cast<char>(checked[checked.size() / 2] ^ 1);
    }
    const base::Status status = verifyUpdateSignature(checked, signature, ours.publicKey());
    EXPECT_EQ(status.isOk(), GetParam().accepted) << status.message().toStdString();
    EXPECT_EQ(status.message().isEmpty(), GetParam().accepted);
}

INSTANTIATE_TABLE(Cases, UpdateSignatureTest, kSignatureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UpdateSignatureKeyTest, ABuildWithoutAKeyAcceptsNothing)
{
    const testkit::TestSigningKey ours;
    const QByteArray archive = programArchive();
    EXPECT_FALSE(verifyUpdateSignature(archive, ours.sign(archive), QByteArray()));
}

TEST(UpdateArchiveTest, UnpacksFilesFoldersAndInnerLinksIntoANewFolder)
{
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    ASSERT_TRUE(unpackUpdateArchive(programArchive(), destination));
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/bin/quillmere")).isExecutable());
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/bin/q")).symLinkTarget(),
              destination + QStringLiteral("/bin/quillmere"));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".partial")));
    EXPECT_FALSE(unpackUpdateArchive(programArchive(), destination));
}

struct HostileCase {
    const char* name;
    TarEntry entry;
};

const HostileCase kHostileCases[] = {
    {"AbsoluteName", {TarEntry::Kind::File, QStringLiteral("/tmp/quillmere-owned"), "x"}},
    {"ClimbsOut", {TarEntry::Kind::File, QStringLiteral("bin/../../escaped"), "x"}},
    {"LinkToAbsolutePath", {TarEntry::Kind::Symlink, QStringLiteral("bin/etc"), "/etc"}},
    {"LinkClimbingOut", {TarEntry::Kind::Symlink, QStringLiteral("bin/up"), "../../.."}},
    {"HardLinkOutside", {TarEntry::Kind::Hardlink, QStringLiteral("bin/passwd"), "/etc/passwd"}},
    {"Fifo", {TarEntry::Kind::Fifo, QStringLiteral("bin/pipe"), {}}},
};

class HostileArchiveTest : public ::quillmere::testing::TableTest<HostileCase> {};

TABLE_TEST_P(HostileArchiveTest, IsRefusedWholeAndLeavesNothing)
{
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    const QByteArray archive = testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755},
         GetParam().entry});
    const base::Status status = unpackUpdateArchive(archive, destination);
    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("The update archive was refused")))
        << status.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".partial")));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("escaped"))));
}

INSTANTIATE_TABLE(Cases, HostileArchiveTest, kHostileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UpdateArchiveTest, BytesThatAreNoArchiveAreRefused)
{
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    EXPECT_FALSE(unpackUpdateArchive(QByteArray("definitely not a tarball"), destination));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

// <root>/versions/<name>/bin/quillmere with <root>/current linked to the version.
QString makeInstall(const QString& root, const QString& version)
{
    const QString folder = root + QStringLiteral("/versions/") + version;
    QDir().mkpath(folder + QStringLiteral("/bin"));
    QFile program(folder + QStringLiteral("/bin/quillmere"));
    program.open(QIODevice::WriteOnly);
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::link(QStringLiteral("versions/") + version, root + QStringLiteral("/current"));
    return folder + QStringLiteral("/bin/quillmere");
}

TEST(InstallLayoutTest, FindsTheVersionedLayoutAboveTheProgram)
{
    QTemporaryDir temp;
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const QString program = makeInstall(root, QStringLiteral("120"));
    const std::optional<InstallLayout> layout = InstallLayout::of(program);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->root, root);
    EXPECT_EQ(layout->runningVersionFolder, root + QStringLiteral("/versions/120"));
    EXPECT_EQ(layout->programPath, QStringLiteral("bin/quillmere"));
    EXPECT_EQ(layout->versionFolder(130), root + QStringLiteral("/versions/130"));
}

TEST(InstallLayoutTest, AProgramOutsideTheLayoutIsNotOurs)
{
    QTemporaryDir temp;
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const QString program = makeInstall(root, QStringLiteral("120"));
    QFile::remove(root + QStringLiteral("/current"));
    EXPECT_FALSE(InstallLayout::of(program));
    EXPECT_FALSE(InstallLayout::of(QStringLiteral("/usr/bin/sh")));
}

TEST(InstallLayoutTest, TheLauncherPathGoesThroughTheCurrentLink)
{
    QTemporaryDir temp;
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const QString program = makeInstall(root, QStringLiteral("120"));
    // Recorded now, started after an update moved the link on to build 130.
    EXPECT_EQ(launcherPath(program), root + QStringLiteral("/current/bin/quillmere"));
}

TEST(InstallLayoutTest, AProgramOutsideTheLayoutLaunchesItself)
{
    EXPECT_EQ(launcherPath(QStringLiteral("/usr/bin/sh")), QStringLiteral("/usr/bin/sh"));
}

TEST(InstallLayoutTest, TheCurrentLinkIsReplacedInOneStep)
{
    QTemporaryDir temp;
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const std::optional<InstallLayout> layout =
        InstallLayout::of(makeInstall(root, QStringLiteral("120")));
    ASSERT_TRUE(layout);
    QDir().mkpath(layout->versionFolder(130));
    ASSERT_TRUE(pointCurrentLinkAt(*layout, layout->versionFolder(130)));
    EXPECT_EQ(QFileInfo(layout->currentLink()).symLinkTarget(), layout->versionFolder(130));
    EXPECT_FALSE(QFileInfo::exists(layout->currentLink() + QStringLiteral(".new")));
}

} // namespace
} // namespace quillmere::services
