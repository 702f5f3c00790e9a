/*
 * Builds the two Debian packages once, unpacks the main one into a temporary root and tests the
 * result from the outside, by running programs and reading their output. The suite's setup fills
 * static paths that the tests share and only read; if it fails, its output is kept and each test
 * reports it before its body runs. The first tests look at names, contents and control fields, and
 * the later ones run the installed programs: for their version and help, as a tool server, and as
 * a desktop program with a second start handing it a link. It needs dpkg, dpkg-deb, readelf and
 * the two desktop validators on the computer.
 */
#include "support/Patience.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "support/ToolServerRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::install {
namespace {

using quillmere::testing::kPatienceMs;
// Packaging reads every byte of the programs and their libraries, some 400 MB in the sanitizer
// build, where it took a minute, and nine on a busy machine: a guard against a hang, like the
// patience above.
constexpr int kPackagingPatienceMs = 1'200'000;

// The exit code is copied from the process even when it never started or ran out of time, so it
// means something only when finished is true.
struct ProgramRun {
    // True only if the program started, ended within the patience and did not crash.
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs `program` to its end with `arguments`, in this process's environment less the library
// path, so an installed program finds its libraries only through its own run path.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      int patienceMs = kPatienceMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // The checks run from left to right and stop at the first that fails, so a program that can't
    // start isn't waited for any further. If the time runs out, the process is killed when it goes
    // out of scope at the end of this function.
    run.finished = process.waitForStarted(kPatienceMs) && process.waitForFinished(patienceMs) &&
                   process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

// The package's file list, sorted, without its folders.
QStringList packageFiles(const QString& package)
{
    const ProgramRun listing =
        runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), package});
    EXPECT_EQ(listing.exitCode, 0) << listing.standardError.constData();
    QStringList files;
    // The text ends in a line break, so the last piece is empty and is skipped below.
    for (const QByteArray& line : listing.standardOutput.split('\n')) {
        // The path is the last column, after the last space, which holds as long as no packaged
        // path contains a space. With no space at all, lastIndexOf gives -1 and the whole line is
        // taken.
        const QByteArray path = line.mid(line.lastIndexOf(' ') + 1);
        // dpkg-deb lists a folder with a slash at its end.
        if (!path.isEmpty() && !path.endsWith('/')) {
            files.append(QString::fromUtf8(path));
        }
    }
    // Sorted so that the order within the archive doesn't matter; the lists compared with it must
    // be in this same order.
    files.sort();
    return files;
}

// Packages this build's own programs as `make deb` does (CPack, into a temporary folder; nothing
// is compiled again): quillmere and quillmere-web-signin. Unpacks quillmere alone into a
// temporary root as dpkg installs it, and runs the programs from there, so they run as on a
// computer where the web sign-in package was left out. The packages are made once for all the
// tests.
class DebianPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Everything goes below this one folder, so removing it removes the packages and the
        // unpacked root.
        s_folder = std::make_unique<QTemporaryDir>();
        const ProgramRun packed =
            runProgram(QStringLiteral(QUILLMERE_CPACK),
                       {QStringLiteral("--config"),
                        quillmere::testing::binaryFile(QStringLiteral("CPackConfig.cmake")),
                        QStringLiteral("-B"), s_folder->filePath(QStringLiteral("out"))},
                       kPackagingPatienceMs);
        const QStringList packages =
            QDir(s_folder->filePath(QStringLiteral("out")))
                .entryList({QStringLiteral("*.deb")}, QDir::Files, QDir::Name);
        // Exactly two packages must come out: with another number, the positions used below would
        // name the wrong files.
        if (!packed.finished || packed.exitCode != 0 || packages.size() != 2) {
            // An assertion here would not name the tests concerned, so the output is stored and
            // SetUp asserts on it for each of them.
            s_failure = packed.standardOutput + packed.standardError;
            return;
        }
        // In name order: "quillmere-web-signin_…" sorts before "quillmere_…".
        s_webSignInPackage = s_folder->filePath(QStringLiteral("out/") + packages.at(0));
        s_package = s_folder->filePath(QStringLiteral("out/") + packages.at(1));
        // This only extracts the files. It needs no administrator rights, runs no package scripts
        // and checks no dependencies, so the computer's own installed packages are left alone.
        const ProgramRun unpacked =
            runProgram(QStringLiteral("dpkg"), {QStringLiteral("-x"), s_package, root()},
                       kPackagingPatienceMs);
        if (!unpacked.finished || unpacked.exitCode != 0) {
            s_failure = unpacked.standardError;
        }
    }

    // Deletes the folder as soon as the suite is done, not at the end of the whole test program.
    static void TearDownTestSuite() { s_folder.reset(); }

    // A failed assertion in SetUp makes the test's body be skipped, so the tests don't go on to
    // use paths that were never set.
    void SetUp() override { ASSERT_TRUE(s_failure.isEmpty()) << s_failure.constData(); }

    // Valid only between the suite's setup and its teardown, as it asks the temporary folder for
    // the path.
    static QString root() { return s_folder->filePath(QStringLiteral("root")); }
    static QString installed(const char* relative)
    {
        return root() + QStringLiteral("/usr/") + QString::fromLatin1(relative);
    }

    // dpkg-deb's `option` on `package`, with what it takes after the package's name.
    static ProgramRun packageQuery(const QString& package, const QString& option,
                                   const QStringList& arguments = {})
    {
        // dpkg-deb takes the package right after the option, and the field names follow it.
        return runProgram(QStringLiteral("dpkg-deb"), QStringList{option, package} + arguments);
    }
    static QByteArray field(const QString& package, const char* name)
    {
        const ProgramRun fields =
            packageQuery(package, QStringLiteral("--field"), {QString::fromLatin1(name)});
        EXPECT_EQ(fields.exitCode, 0) << fields.standardError.constData();
        // Asked for a single field, dpkg-deb prints the bare value without its name; trimming
        // takes off the line break at the end.
        return fields.standardOutput.trimmed();
    }

    // Static, since the suite's setup runs before any test object exists and every test gets an
    // object of its own.
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline QString s_package;
    static inline QString s_webSignInPackage;
    // Empty means that packaging and unpacking went well.
    static inline QByteArray s_failure;
};

TEST_F(DebianPackageTest, AreNamedForTheVersionAndTheArchitecture)
{
    // Asked of dpkg itself, so the test holds on any architecture: where it answers amd64, the
    // name must end in "_amd64.deb" after the version.
    const ProgramRun architecture =
        runProgram(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    ASSERT_EQ(architecture.exitCode, 0);
    const QString suffix = QStringLiteral("_" QUILLMERE_VERSION "_") +
                           QString::fromLatin1(architecture.standardOutput.trimmed()) +
                           QStringLiteral(".deb");

    EXPECT_EQ(QFileInfo(s_package).fileName(), QStringLiteral("quillmere") + suffix);
    EXPECT_EQ(QFileInfo(s_webSignInPackage).fileName(),
              QStringLiteral("quillmere-web-signin") + suffix);
}

TEST_F(DebianPackageTest, HoldsTheProgramsTheirLibrariesAndTheDesktopFiles)
{
    // The whole list, so a file too many fails as surely as one missing. It is in sorted order,
    // where "-" comes before "." and "128x128" before "16x16"; a new file has to be put in at its
    // sorted place.
    const QStringList expected = {
        QStringLiteral("./usr/bin/quillmere"),
        QStringLiteral("./usr/bin/quillmere-widgets"),
        QStringLiteral("./usr/lib/quillmere/libclaude_transcripts.so"),
        QStringLiteral("./usr/lib/quillmere/libquillmere_lib.so"),
        QStringLiteral("./usr/lib/quillmere/libquillmere_symbols.so"),
        QStringLiteral("./usr/lib/quillmere/libwidgets_contract.so"),
        QStringLiteral("./usr/share/applications/quillmere-widgets.desktop"),
        QStringLiteral("./usr/share/applications/quillmere.desktop"),
        QStringLiteral("./usr/share/icons/hicolor/128x128/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/16x16/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/22x22/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/24x24/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/256x256/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/32x32/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/48x48/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/64x64/apps/quillmere.png"),
        QStringLiteral("./usr/share/icons/hicolor/scalable/apps/quillmere.svg"),
        QStringLiteral("./usr/share/metainfo/com.quillmere.app.metainfo.xml"),
    };
    EXPECT_EQ(packageFiles(s_package), expected);
}

TEST_F(DebianPackageTest, TheWebSignInPackageHoldsTheWebSignInModuleAlone)
{
    // The main package's exact list doesn't have this module, so the two packages never own the
    // same file.
    EXPECT_EQ(packageFiles(s_webSignInPackage),
              QStringList{QStringLiteral("./usr/lib/quillmere/libquillmere_websignin.so")});
}

TEST_F(DebianPackageTest, ItsControlFieldsDescribeIt)
{
    const ProgramRun fields = packageQuery(
        s_package, QStringLiteral("--field"),
        {QStringLiteral("Package"), QStringLiteral("Version"), QStringLiteral("Section"),
         QStringLiteral("Maintainer"), QStringLiteral("Homepage"), QStringLiteral("Recommends")});
    ASSERT_EQ(fields.exitCode, 0) << fields.standardError.constData();
    // Asked for several fields, dpkg-deb prints each with its name, and the whole text is
    // compared, line breaks included.
    EXPECT_EQ(fields.standardOutput, "Package: quillmere\n"
                                     "Version: " QUILLMERE_VERSION "\n"
                                     "Section: utils\n"
                                     "Maintainer: Quillmere <support@quillmere.app>\n"
                                     "Homepage: https://quillmere.app\n"
                                     "Recommends: quillmere-web-signin\n");
    // Only the first line, the short description, is fixed here; the longer text after it may
    // change freely.
    EXPECT_TRUE(field(s_package, "Description").startsWith("Usage watcher for AI coding tools\n"));

    // Read off the binaries: the system's libraries, never our own, which come with it, and
    // no web engine: that is the web sign-in package's.
    const QByteArray list = field(s_package, "Depends");
    // The open bracket and ">=" make sure that a lowest version is given, while leaving open which
    // one, as that depends on the computer the package is built on.
    for (const char* library : {"libc6 (>= ", "libqt6core6 (>= ", "libqt6widgets6 (>= ",
                                "libqt6svg6 (>= ", "libsqlite3-0 (>= ", "libzstd1 (>= "}) {
        EXPECT_TRUE(list.contains(library)) << library << " missing from " << list.constData();
    }
    // The web sign-in package may be recommended, as above, but must not be required, or it could
    // not be left out.
    EXPECT_FALSE(list.contains("quillmere")) << list.constData();
    EXPECT_FALSE(list.contains("webengine")) << list.constData();
}

TEST_F(DebianPackageTest, TheWebSignInPackageNeedsTheWebEngineAndThisQuillmere)
{
    EXPECT_EQ(field(s_webSignInPackage, "Package"), "quillmere-web-signin");
    EXPECT_EQ(field(s_webSignInPackage, "Version"), QUILLMERE_VERSION);
    EXPECT_EQ(field(s_webSignInPackage, "Section"), "utils");
    EXPECT_TRUE(
        field(s_webSignInPackage, "Description").startsWith("Web sign-in window for Quillmere\n"));
    const QByteArray list = field(s_webSignInPackage, "Depends");
    // The main package is required at exactly this version, so the module is never installed
    // beside another version of the program it belongs to. The web engine libraries only need a
    // lowest version.
    for (const char* dependency : {"quillmere (= " QUILLMERE_VERSION ")",
                                   "libqt6webenginewidgets6 (>= ", "libqt6webenginecore6 (>= "}) {
        EXPECT_TRUE(list.contains(dependency))
            << dependency << " missing from " << list.constData();
    }
}

TEST_F(DebianPackageTest, TheInstalledProgramsFindTheirLibrariesThroughTheirRunPath)
{
    for (const char* program : {"bin/quillmere", "bin/quillmere-widgets"}) {
        const ProgramRun dynamic = runProgram(QStringLiteral("readelf"),
                                              {QStringLiteral("--dynamic"), installed(program)});
        // The loader replaces $ORIGIN with the program's own folder, so usr/bin/../lib/quillmere
        // leads to usr/lib/quillmere wherever the package was unpacked, in this temporary root as
        // well as in the real one.
        EXPECT_TRUE(dynamic.standardOutput.contains("[$ORIGIN/../lib/quillmere]")) << program;
    }

    // Running it is the real proof: were one of its libraries not found, the loader would end the
    // program before it printed anything.
    const ProgramRun version =
        runProgram(installed("bin/quillmere"), {QStringLiteral("--version")});
    EXPECT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0) << version.standardError.constData();
    EXPECT_EQ(version.standardOutput, "Quillmere " QUILLMERE_VERSION "\n");

    const ProgramRun help =
        runProgram(installed("bin/quillmere-widgets"), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0) << help.standardError.constData();
    EXPECT_TRUE(help.standardOutput.startsWith("Usage: quillmere-widgets"))
        << help.standardOutput.constData();
}

TEST_F(DebianPackageTest, TheInstalledToolServerAnswersAnAgent)
{
    const quillmere::testing::TempHome home;
    const quillmere::testing::ToolServerRun run = quillmere::testing::runToolServer(
        quillmere::testing::kAgentHandshake, installed("bin/quillmere"));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    // One answer to a line. The line break at the end is trimmed first, or the split would give an
    // empty third line.
    const QList<QByteArray> lines = run.standardOutput.trimmed().split('\n');
    // Has to stop the test here, since the lines are then taken by position.
    ASSERT_EQ(lines.size(), 2) << run.standardOutput.constData();
    const QJsonObject initialized = QJsonDocument::fromJson(lines.at(0)).object();
    EXPECT_EQ(initialized.value(QLatin1StringView("id")).toInt(), 1);
    // A missing member gives an empty object or string instead of an error, so an answer of
    // another shape ends as an empty version and fails the comparison.
    EXPECT_EQ(initialized.value(QLatin1StringView("result"))
                  .toObject()
                  .value(QLatin1StringView("serverInfo"))
                  .toObject()
                  .value(QLatin1StringView("version"))
                  .toString(),
              QStringLiteral(QUILLMERE_VERSION));
    const QJsonArray tools = QJsonDocument::fromJson(lines.at(1))
                                 .object()
                                 .value(QLatin1StringView("result"))
                                 .toObject()
                                 .value(QLatin1StringView("tools"))
                                 .toArray();
    EXPECT_EQ(tools.size(), 3);
}

TEST_F(DebianPackageTest, ItsDesktopEntriesAndAppStreamRecordPassTheirValidators)
{
    const ProgramRun entries =
        runProgram(QStringLiteral("desktop-file-validate"),
                   {installed("share/applications/quillmere.desktop"),
                    installed("share/applications/quillmere-widgets.desktop")});
    EXPECT_EQ(entries.exitCode, 0);
    // Not even a hint.
    EXPECT_EQ(entries.standardOutput + entries.standardError, QByteArray());

    // Without the network, the record's links aren't fetched, so the result doesn't depend on a
    // connection.
    const ProgramRun record =
        runProgram(QStringLiteral("appstreamcli"),
                   {QStringLiteral("validate"), QStringLiteral("--no-net"),
                    installed("share/metainfo/com.quillmere.app.metainfo.xml")});
    EXPECT_EQ(record.exitCode, 0) << record.standardOutput.constData();
}

// The installed program started by the user, with the package's data folder among the
// desktop's: links reach it, and the per-user entry and icon a start from a build folder wrote
// stand aside for the package's.
TEST_F(DebianPackageTest, TheInstalledProgramLeavesTheDesktopToThePackage)
{
    const quillmere::testing::TempHome home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // Open to the owner alone, as the desktop's base directory rules ask of a runtime folder.
    QFile::setPermissions(home.file(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The command names a program in a build folder, which makes this the kind of entry that such
    // a start leaves behind. Both files have to be there before the program starts.
    const QString entry = home.write(QStringLiteral(".local/share/applications/quillmere.desktop"),
                                     "[Desktop Entry]\nExec=\"/home/dev/build/quillmere\" %u\n");
    const QString icon = home.write(
        QStringLiteral(".local/share/icons/hicolor/scalable/apps/quillmere.svg"), "<svg/>");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("run")));
    // Only the unpacked package's data folder is named, so the program finds the package's own
    // desktop entry there and not one from this computer.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), installed("share"));
    // Runs without a display. Together with the display and session bus variables removed below,
    // this keeps the program away from the desktop of whoever runs the tests.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Turns on the debug messages that the test waits for further down; without them it would wait
    // until its patience ran out.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("quillmere.app.debug=true"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    // Both starts share this one environment, so the second looks for the first in the same
    // runtime folder.
    const auto start = [&environment](QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        process.start(installed("bin/quillmere"), arguments);
        return process.waitForStarted(kPatienceMs);
    };

    const QString socket = home.file(QStringLiteral("run/quillmere.socket"));
    // Watching begins before the program starts, so the socket can't appear unnoticed between the
    // start and the wait.
    QFileSystemWatcher runtime({home.file(QStringLiteral("run"))});
    QSignalSpy runtimeChanged(&runtime, &QFileSystemWatcher::directoryChanged);
    QProcess first;
    ASSERT_TRUE(start(first, {}));
    // Waits on the folder's changes, not on time: the socket appears once the first listens.
    while (!QFile::exists(socket) && first.state() == QProcess::Running) {
        // The wait runs the event loop, which delivers the folder's changes and also lets the
        // process's state change, so the loop ends if the program dies early. With no change in
        // time it gives up, and the check below reports what the program logged.
        if (!runtimeChanged.wait(kPatienceMs)) {
            break;
        }
    }
    ASSERT_TRUE(QFile::exists(socket)) << first.readAllStandardError().constData();

    QProcess second;
    // The second start only hands its link to the running instance and ends with 0; the instance
    // then logs that it got one address.
    ASSERT_TRUE(start(second, {QStringLiteral("quillmere://tool/codex")}));
    ASSERT_TRUE(second.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.exitCode(), 0);
    // The instance logs to standard error.
    first.setReadChannel(QProcess::StandardError);
    // What has already arrived is read first, as the wait below returns only for new data.
    QByteArray log = first.readAllStandardError();
    // The message may come in pieces, so they are gathered until it is complete. The wait heeds
    // only the current read channel, which is why that was switched to standard error.
    while (!log.contains("reopen: urls= 1") && first.waitForReadyRead(kPatienceMs)) {
        log += first.readAllStandardError();
    }
    EXPECT_TRUE(log.contains("reopen: urls= 1")) << log.constData();
    first.terminate();
    // The program must have ended before the files are looked at and before the temporary home is
    // removed, so that it can't write there any more.
    EXPECT_TRUE(first.waitForFinished(kPatienceMs));

    // The two files written above are gone although the test never deletes them: the program
    // removed them, as the package brings its own.
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(QFileInfo::exists(icon));
}

} // namespace
} // namespace quillmere::install
