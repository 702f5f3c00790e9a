#include "system/ApplicationEntry.h"

#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillmere::system {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ApplicationEntryTest, RegistersTheLinkHandlerUnderTheDataHome)
{
    const quillmere::testing::TempHome home;
    const ApplicationEntry entry;
    ASSERT_EQ(entry.path(),
              home.file(QStringLiteral(".local/share/applications/quillmere.desktop")));

    ASSERT_TRUE(entry.install(QStringLiteral("/opt/Quill mere/quillmere")).isOk());

    const QByteArray text = readAll(entry.path());
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Quill mere/quillmere\" %u\n"));
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/quillmere;\n"));
}

TEST(ApplicationEntryTest, UnchangedEntryIsNotRewritten)
{
    const quillmere::testing::TempHome home;
    const ApplicationEntry entry;
    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());
    // A rewrite replaces the file by rename; an untouched file keeps its inode.
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(entry.path()).constData(), &first), 0);

    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(entry.path()).constData(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);

    ASSERT_TRUE(entry.install(QStringLiteral("/opt/quillmere/quillmere")).isOk());
    EXPECT_TRUE(readAll(entry.path()).contains("Exec=\"/opt/quillmere/quillmere\" %u"));
}

TEST(ApplicationEntryTest, RelativeExecutableIsRefused)
{
    const quillmere::testing::TempHome home;
    const ApplicationEntry entry;

    const base::Status status = entry.install(QStringLiteral("quillmere"));

    EXPECT_FALSE(status.isOk());
    EXPECT_FALSE(QFileInfo::exists(entry.path()));
}

} // namespace
} // namespace quillmere::system
