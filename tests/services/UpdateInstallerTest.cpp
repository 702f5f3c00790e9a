/*
 * Builds small archives in memory and takes them through the steps of an update: checking the
 * signature, unpacking into a version folder, reading the build number and pointing the current
 * link at the new version. The first tests call each step alone; the staging tests call
 * stageUpdate, which combines the signature, the archive and the build check. The tests that touch
 * the disk use a temporary folder of their own, so they share no files. Refusals are checked by
 * their status or text and, in the unpacking and staging tests, by what is left on disk.
 */
#include "services/UpdateInstaller.h"

#include "UpdateTestKit.h"
#include "support/FifoWatchdog.h"
#include "support/InstallTree.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

namespace quillmere::services {
namespace {

using ::quillmere::testing::makeInstall;
using system::InstallLayout;
using testkit::TarEntry;

// The smallest tree with each ordinary kind of entry. The contents of a link entry are its target,
// here relative to bin, so bin/q leads to bin/quillmere wherever the tree is unpacked.
QByteArray programArchive()
{
    return testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), QByteArray("#!/bin/sh\n"), 0755},
         {TarEntry::Kind::Symlink, QStringLiteral("bin/q"), QByteArray("quillmere"), 0777}});
}

// Says which signature a row gets. Tampered gets a proper signature, and the archive is changed
// after it was made.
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
    // A second key pair makes a well-formed signature of the right archive that still must not
    // pass against our public key.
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
    // The signature stays an empty string.
    case Signer::None:
        break;
    case Signer::Malformed:
        signature = QStringLiteral("not base64 at all!");
        break;
    }
    QByteArray checked = archive;
    if (GetParam().signer == Signer::Tampered) {
        // Flips the lowest bit of the middle byte. The length stays the same, so a single changed
        // bit has to be enough for a refusal.
        checked[checked.size() / 2] = static_cast<char>(checked[checked.size() / 2] ^ 1);
    }
    const base::Status status = verifyUpdateSignature(checked, signature, ours.publicKey());
    EXPECT_EQ(status.isOk(), GetParam().accepted) << status.message().toStdString();
    // A refusal must carry a message and an acceptance must not, since the message is what
    // explains the failure.
    EXPECT_EQ(status.message().isEmpty(), GetParam().accepted);
}

INSTANTIATE_TABLE(Cases, UpdateSignatureTest, kSignatureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UpdateSignatureKeyTest, ABuildWithoutAKeyAcceptsNothing)
{
    const testkit::TestSigningKey ours;
    const QByteArray archive = programArchive();
    // The signature is a good one, so the refusal comes from the empty key alone. An empty key
    // must never mean that the check is skipped.
    EXPECT_FALSE(verifyUpdateSignature(archive, ours.sign(archive), QByteArray()));
}

TEST(UpdateArchiveTest, UnpacksFilesFoldersAndInnerLinksIntoANewFolder)
{
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    // The versions folder does not exist yet, so unpacking has to make the parent folders as well.
    ASSERT_TRUE(unpackUpdateArchive(programArchive(), destination));
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/bin/quillmere")).isExecutable());
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/bin/q")).symLinkTarget(),
              destination + QStringLiteral("/bin/quillmere"));
    // The .partial folder beside the destination is a working place, and it has to be gone after a
    // success too.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".partial")));
    // A second run finds the destination in place and must fail; it neither merges into an
    // existing build nor replaces it.
    EXPECT_FALSE(unpackUpdateArchive(programArchive(), destination));
}

// The entries of a row are added after a good folder and program, so the archive is ordinary up to
// them.
struct HostileCase {
    const char* name;
    QList<TarEntry> entries;
};

// Each link below looks harmless on its own; through "a -> ." the chain climbs to the
// versions folder and on into the old build beside it (versions/100), or into one that may
// come later (versions/131).
const TarEntry kLinkToTop{TarEntry::Kind::Symlink, QStringLiteral("a"), "."};
// Read as text, a/a/.. is just a, inside the folder. Followed on disk, each a stays at
// versions/130 and the .. then leads to versions, so b/100/bin ends in versions/100/bin. A check
// of the text alone would miss this.
const TarEntry kLinkAboveTop{TarEntry::Kind::Symlink, QStringLiteral("b"), "a/a/.."};

// The rows cover names and links that leave the folder, a kind of entry no build needs, and links
// that lead nowhere. The last two stay inside, yet they are refused because they never arrive at a
// file or folder.
const HostileCase kHostileCases[] = {
    {"AbsoluteName", {{TarEntry::Kind::File, QStringLiteral("/tmp/quillmere-owned"), "x"}}},
    {"ClimbsOut", {{TarEntry::Kind::File, QStringLiteral("bin/../../escaped"), "x"}}},
    {"LinkToAbsolutePath", {{TarEntry::Kind::Symlink, QStringLiteral("bin/etc"), "/etc"}}},
    {"LinkClimbingOut", {{TarEntry::Kind::Symlink, QStringLiteral("bin/up"), "../../.."}}},
    {"HardLinkOutside", {{TarEntry::Kind::Hardlink, QStringLiteral("bin/passwd"), "/etc/passwd"}}},
    {"Fifo", {{TarEntry::Kind::Fifo, QStringLiteral("bin/pipe"), {}}}},
    {"LinkChainIntoTheOldBuild",
     {kLinkToTop, kLinkAboveTop, {TarEntry::Kind::Symlink, QStringLiteral("old"), "b/100/bin"}}},
    {"LinkChainEndingAboveTheFolder", {kLinkToTop, kLinkAboveTop}},
    {"LinkChainToABuildNotThereYet",
     {kLinkToTop, kLinkAboveTop, {TarEntry::Kind::Symlink, QStringLiteral("next"), "b/131/bin"}}},
    {"LinkToNothing", {{TarEntry::Kind::Symlink, QStringLiteral("bin/gone"), "missing"}}},
    {"LinkLoop",
     {{TarEntry::Kind::Symlink, QStringLiteral("x"), "y"},
      {TarEntry::Kind::Symlink, QStringLiteral("y"), "x"}}},
};

class HostileArchiveTest : public ::quillmere::testing::TableTest<HostileCase> {};

TABLE_TEST_P(HostileArchiveTest, IsRefusedWholeAndLeavesNothing)
{
    QTemporaryDir temp;
    // The old build has to exist, so that the chain through b/100/bin reaches a real folder and is
    // refused for leaving the new build, not for leading nowhere.
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("versions/100/bin"))));
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    QList<TarEntry> entries{
        {TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
        {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755}};
    // With the bad entries last, good ones come before the reason to refuse. The whole archive has
    // to fail all the same, and what was unpacked so far has to go.
    entries += GetParam().entries;
    const base::Status status = unpackUpdateArchive(testkit::tarArchive(entries), destination);
    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("The update archive was refused")))
        << status.message().toStdString();
    // Neither the final folder nor the working one may stay, or a later run would meet half a
    // build.
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".partial")));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("escaped"))));
}

INSTANTIATE_TABLE(Cases, HostileArchiveTest, kHostileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UpdateArchiveTest, LinksThroughLinksThatStayInsideAreKept)
{
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    // Link q passes through two other links: a stays at the top, bin/top climbs from bin back to
    // the top, and bin/./quillmere is the program. The .. in bin/top is allowed because the place
    // it reaches is still inside the build, so a ban on every .. would be too strict.
    const QByteArray archive = testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755},
         kLinkToTop,
         {TarEntry::Kind::Symlink, QStringLiteral("bin/top"), ".."},
         {TarEntry::Kind::Symlink, QStringLiteral("q"), "a/bin/top/bin/./quillmere"}});
    ASSERT_TRUE(unpackUpdateArchive(archive, destination));
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/q")).canonicalFilePath(),
              QFileInfo(destination + QStringLiteral("/bin/quillmere")).canonicalFilePath());
}

// `kept` is `archived & 0755`: 0666 becomes 0644, 07777 becomes 0755, and 0600 stays as it is
// because bits are taken away and never added.
struct ModeCase {
    const char* name;
    TarEntry::Kind kind;
    int archived;
    int kept;
};

// Only the owner's read, write and execute and read and execute for others survive.
const ModeCase kModeCases[] = {
    {"SetUserIdProgram", TarEntry::Kind::File, 04755, 0755},
    {"SetGroupIdProgram", TarEntry::Kind::File, 02755, 0755},
    {"WorldWritableFile", TarEntry::Kind::File, 0666, 0644},
    {"EveryBitFile", TarEntry::Kind::File, 07777, 0755},
    {"PrivateFile", TarEntry::Kind::File, 0600, 0600},
    {"StickyWorldWritableFolder", TarEntry::Kind::Folder, 01777, 0755},
    {"OrdinaryFolder", TarEntry::Kind::Folder, 0755, 0755},
};

class UpdateArchiveModeTest : public ::quillmere::testing::TableTest<ModeCase> {};

TABLE_TEST_P(UpdateArchiveModeTest, KeepsOnlyOrdinaryPermissions)
{
    const ModeCase& c = GetParam();
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    const QByteArray archive = testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755},
         {c.kind, QStringLiteral("entry"), c.kind == TarEntry::Kind::File ? "x" : "", c.archived}});
    ASSERT_TRUE(unpackUpdateArchive(archive, destination));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(destination + QStringLiteral("/entry")).constData(), &info),
              0);
    // The mask 07777 keeps the set-user-id, set-group-id and sticky bits in the comparison, so one
    // that survived would fail the row. The file type bits are left out.
    EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.kept));
}

INSTANTIATE_TABLE(Cases, UpdateArchiveModeTest, kModeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct BuildFileCase {
    const char* name;
    std::optional<QByteArray> contents; // none: no such file
    std::optional<qint64> build;
};

// One line end after the digits is allowed and nothing else: a second line end, a leading blank or
// a dot makes the file name no build. The last row has 65 digits, far more than a qint64 can hold.
const BuildFileCase kBuildFileCases[] = {
    {"WithALineEnd", "130\n", 130},
    {"WithoutALineEnd", "130", 130},
    {"Missing", std::nullopt, std::nullopt},
    {"Empty", "", std::nullopt},
    {"TwoLineEnds", "130\n\n", std::nullopt},
    {"LeadingBlank", " 130", std::nullopt},
    {"AVersionNotABuild", "6.3", std::nullopt},
    {"TooLong", QByteArray(65, '1'), std::nullopt},
};

class UpdateBuildFileTest : public ::quillmere::testing::TableTest<BuildFileCase> {};

TABLE_TEST_P(UpdateBuildFileTest, NamesTheBuildOrNothing)
{
    const BuildFileCase& c = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("share/quillmere"))));
    // A row without contents leaves the folder in place and the file missing. In the others the
    // file object closes at the end of this block, which writes the bytes out before they are read
    // back.
    if (c.contents) {
        QFile file(temp.filePath(QStringLiteral("share/quillmere/build")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*c.contents);
    }
    EXPECT_EQ(unpackedUpdateBuild(temp.path()), c.build);
}

INSTANTIATE_TABLE(Cases, UpdateBuildFileTest, kBuildFileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An archive can unpack a FIFO where the build file goes: it names no build, at once.
TEST(UpdateBuildFileFifoTest, NamesNoBuildAtOnce)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("share/quillmere"))));
    const QString fifo = temp.filePath(QStringLiteral("share/quillmere/build"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Starts with a value, so that the empty result below proves the call ran to its end and
    // assigned it.
    std::optional<qint64> build = 1;
    // A plain open of a FIFO for reading waits until something opens it for writing, so reading
    // the build like an ordinary file could hang here.
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(
        fifo, [&] { build = unpackedUpdateBuild(temp.path()); }));
    EXPECT_EQ(build, std::nullopt);
}

TEST(UpdateArchiveTest, BytesThatAreNoArchiveAreRefused)
{
    QTemporaryDir temp;
    const QString destination = temp.filePath(QStringLiteral("versions/130"));
    EXPECT_FALSE(unpackUpdateArchive(QByteArray("definitely not a tarball"), destination));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

struct StageCase {
    const char* name;
    qint64 listed;                 // the feed's number
    std::optional<qint64> running; // none: this build names none
    QByteArray archived;           // what the archive's build file says
    QString refusal;               // empty: staged
};

// The build in the archive has to equal the listed one and be above the running one. Build 140 is
// newer than 120 but the feed named 130, so it is refused, and 120 against 120 fails because equal
// is not newer. When the running build is unknown, the second comparison is left out.
const StageCase kStageCases[] = {
    {"ANewerBuild", 130, 120, "130\n", {}},
    {"AnyBuildWhenOursIsUnknown", 130, std::nullopt, "130\n", {}},
    {"TheRunningBuild", 120, 120, "120\n",
     QStringLiteral("The update holds build 120, which is not newer than this build 120, so it "
                    "was not installed.")},
    {"AnOlderBuild", 110, 120, "110\n",
     QStringLiteral("The update holds build 110, which is not newer than this build 120, so it "
                    "was not installed.")},
    {"NotTheListedBuild", 130, 120, "140\n",
     QStringLiteral("The update holds build 140, not the build 130 the feed named, so it was not "
                    "installed.")},
    {"NoBuildNamed", 130, 120, "",
     QStringLiteral("The update does not name its build, so it was not installed.")},
};

class StageUpdateTest : public ::quillmere::testing::TableTest<StageCase> {};

TABLE_TEST_P(StageUpdateTest, StagesOnlyTheListedNewerBuild)
{
    const StageCase& c = GetParam();
    const testkit::TestSigningKey key;
    const QByteArray archive = testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755},
         {TarEntry::Kind::Folder, QStringLiteral("share"), {}, 0755},
         {TarEntry::Kind::Folder, QStringLiteral("share/quillmere"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("share/quillmere/build"), c.archived}});
    QTemporaryDir temp;
    // The folder is named after the listed build, not after the one the archive holds; in the row
    // with 140 they differ.
    const QString folder = temp.filePath(QStringLiteral("versions/%1").arg(c.listed));
    // The signature is good in every row, so a refusal can come from the build numbers alone.
    const UpdateCandidate candidate{archive, key.sign(archive), c.listed, c.running};
    const base::Status status =
        stageUpdate(candidate, key.publicKey(), folder, QStringLiteral("bin/quillmere"));
    EXPECT_EQ(status.message(), c.refusal);
    EXPECT_EQ(status.isOk(), c.refusal.isEmpty());
    // A refused update must not leave a program that could be started in the version folder.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/bin/quillmere")).isExecutable(),
              c.refusal.isEmpty());
}

INSTANTIATE_TABLE(Cases, StageUpdateTest, kStageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An archive of build 130 that stages.
QByteArray build130Archive()
{
    return testkit::tarArchive(
        {{TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755},
         {TarEntry::Kind::Folder, QStringLiteral("share"), {}, 0755},
         {TarEntry::Kind::Folder, QStringLiteral("share/quillmere"), {}, 0755},
         {TarEntry::Kind::File, QStringLiteral("share/quillmere/build"), "130\n"}});
}

struct PlantedLinkCase {
    const char* name;
    const char* link; // below versions/, a link to a folder of someone else's
};

// Whoever could write to versions/ before it was refused may have left a link where the next
// build goes; clearing that place must not empty the folder it names.
const PlantedLinkCase kPlantedLinkCases[] = {
    {"AtTheBuildsFolder", "130"},
    {"AtItsPartialFolder", "130.partial"},
    {"InsideALeftoverBuildsFolder", "130/old"},
};

class PlantedLinkTest : public ::quillmere::testing::TableTest<PlantedLinkCase> {};

TABLE_TEST_P(PlantedLinkTest, IsRemovedAsALinkAndTheFolderItNamesKeepsItsFiles)
{
    QTemporaryDir temp;
    const QString victim = temp.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(QDir().mkpath(victim));
    // Two files in the outside folder act as witnesses: if clearing the place followed the link,
    // they would be deleted.
    for (const char* name : {"a", "b"}) {
        QFile file(victim + u'/' + QLatin1StringView(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString link =
        temp.filePath(QStringLiteral("versions/") + QLatin1StringView(GetParam().link));
    // For "130/old" this makes versions/130 itself, the leftover folder the link lies in. For the
    // other two rows it makes just versions.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
    ASSERT_TRUE(QFile::link(victim, link));

    const testkit::TestSigningKey key;
    const QByteArray archive = build130Archive();
    const QString folder = temp.filePath(QStringLiteral("versions/130"));
    // Build 130 is listed and newer than 120, so nothing but the planted link stands in the way. A
    // refusal would leave the outside files alone as well, which is why success is checked too.
    const UpdateCandidate candidate{archive, key.sign(archive), 130, 120};
    const base::Status status =
        stageUpdate(candidate, key.publicKey(), folder, QStringLiteral("bin/quillmere"));

    // The default order of entryList is by name, so the two names can be compared as a fixed list.
    EXPECT_EQ(QDir(victim).entryList(QDir::Files),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(status) << status.message().toStdString();
    // The program below would also be found through a link, so this makes sure the build's folder
    // is a real one.
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/bin/quillmere")).isExecutable());
    // The leftover folder is cleared before the new build takes its place; the two are not merged.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/old")));
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral(".partial")).isSymLink());
}

INSTANTIATE_TABLE(Cases, PlantedLinkTest, kPlantedLinkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UpdateInstallLayoutTest, TheCurrentLinkIsReplacedInOneStep)
{
    QTemporaryDir temp;
    // The temporary path may itself run through a link. Resolving it first lets the link's target
    // be compared with the layout's path as text.
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const std::optional<InstallLayout> layout =
        InstallLayout::of(makeInstall(root, QStringLiteral("120")));
    ASSERT_TRUE(layout);
    // An empty folder is enough here, as the link's target and not the build inside is under test.
    QDir().mkpath(layout->versionFolder(130));
    ASSERT_TRUE(pointCurrentLinkAt(*layout, layout->versionFolder(130)));
    EXPECT_EQ(QFileInfo(layout->currentLink()).symLinkTarget(), layout->versionFolder(130));
    // The .new name beside the link must be free again once the link has been replaced.
    EXPECT_FALSE(QFileInfo::exists(layout->currentLink() + QStringLiteral(".new")));
}

} // namespace
} // namespace quillmere::services
