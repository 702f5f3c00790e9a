#include "providers/claude/credentials/CredentialsFile.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::providers::claude {
namespace {

const QByteArray kContents = R"({"claudeAiOauth":{"accessToken":"a","expiresAt":1}})";

// What ".credentials.json" is.
enum class Shape {
    OwnFile,
    LinkToOwnFile,
    LinkToLinkToOwnFile,
    DanglingLink,
    LinkToFolder,
    Folder,
    LinkToOthersFile,
};

struct ShapeCase {
    const char* name;
    Shape shape;
    bool accepted;
};

const ShapeCase kShapeCases[] = {
    {"OwnFile", Shape::OwnFile, true},
    {"LinkToOwnFile", Shape::LinkToOwnFile, true},
    {"LinkToLinkToOwnFile", Shape::LinkToLinkToOwnFile, true},
    {"DanglingLink", Shape::DanglingLink, false},
    {"LinkToFolder", Shape::LinkToFolder, false},
    {"Folder", Shape::Folder, false},
    {"LinkToOthersFile", Shape::LinkToOthersFile, false},
};

class CredentialsFileTest : public ::quillmere::testing::TableTest<ShapeCase> {
protected:
    QString path() const { return m_home.file(QStringLiteral(".claude/.credentials.json")); }

    // Builds the shape; returns the file that holds the contents, if any. Mode 0640, so a
    // replacement's 0600 shows.
    std::optional<QString> build(Shape shape)
    {
        QDir().mkpath(m_home.file(QStringLiteral(".claude")));
        const QString dotfile = m_home.write(QStringLiteral("dotfiles/claude.json"), kContents);
        ::chmod(QFile::encodeName(dotfile).constData(), 0640);
        switch (shape) {
        case Shape::OwnFile:
            m_home.write(QStringLiteral(".claude/.credentials.json"), kContents);
            ::chmod(QFile::encodeName(path()).constData(), 0640);
            return path();
        case Shape::LinkToOwnFile:
            link(dotfile);
            return dotfile;
        case Shape::LinkToLinkToOwnFile: {
            const QString middle = m_home.file(QStringLiteral("dotfiles/current.json"));
            EXPECT_TRUE(QFile::link(dotfile, middle));
            link(middle);
            return dotfile;
        }
        case Shape::DanglingLink:
            link(m_home.file(QStringLiteral("dotfiles/gone.json")));
            return std::nullopt;
        case Shape::LinkToFolder:
            link(m_home.file(QStringLiteral("dotfiles")));
            return std::nullopt;
        case Shape::Folder:
            QDir().mkpath(path());
            return std::nullopt;
        case Shape::LinkToOthersFile: {
            const QString others = othersFile(dotfile);
            link(others);
            return others;
        }
        }
        return std::nullopt;
    }

    void link(const QString& target) const { ASSERT_TRUE(QFile::link(target, path())); }

    // A regular file owned by someone else: our own made over to "nobody" when we may,
    // else the system's user list.
    static QString othersFile(const QString& ours)
    {
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(ours).constData(), 65534, 65534), 0);
            return ours;
        }
        return QStringLiteral("/etc/passwd");
    }

    static QByteArray contentsOf(const QString& file)
    {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

    QString refusal() const
    {
        return path() + QStringLiteral(" is not a regular file of yours, so it was left alone.");
    }

    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(CredentialsFileTest, ReadFollowsALinkOnlyToARegularFileOfOurs)
{
    const ShapeCase& c = GetParam();
    build(c.shape);
    QString error;
    const std::optional<QByteArray> read = CredentialsFile::read(path(), &error);
    if (c.accepted) {
        EXPECT_EQ(read, kContents);
        return;
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(error, refusal());
}

TABLE_TEST_P(CredentialsFileTest, ReplaceWritesThroughALinkOnlyToARegularFileOfOurs)
{
    const ShapeCase& c = GetParam();
    const std::optional<QString> holder = build(c.shape);
    const QByteArray before = holder ? contentsOf(*holder) : QByteArray();
    const bool wasLink = QFileInfo(path()).isSymLink();

    const base::Status written = CredentialsFile::replace(path(), "{}");

    EXPECT_EQ(QFileInfo(path()).isSymLink(), wasLink);
    if (!c.accepted) {
        EXPECT_EQ(written.message(), refusal());
        if (holder) {
            EXPECT_EQ(contentsOf(*holder), before);
        }
        return;
    }
    ASSERT_TRUE(written.isOk()) << written.message().toStdString();
    ASSERT_TRUE(holder);
    EXPECT_EQ(contentsOf(*holder), "{}");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*holder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Nothing is left behind beside the target.
    EXPECT_EQ(QDir(QFileInfo(*holder).absolutePath())
                  .entryList({QStringLiteral(".credentials.json.quillmere-*")},
                             QDir::Files | QDir::Hidden)
                  .size(),
              0);
}

INSTANTIATE_TABLE(Cases, CredentialsFileTest, kShapeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
