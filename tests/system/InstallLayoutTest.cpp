/*
 * Builds small install trees in a temporary folder and checks how a program's path is traced back
 * to its versioned layout and which path should be used to launch it. A layout consists of
 * versions/<number> folders and a current link beside them; a program without these around it has
 * no layout and is launched by its own path.
 */
#include "system/InstallLayout.h"

#include "support/InstallTree.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::system {
namespace {

using ::quillmere::testing::makeInstall;

TEST(InstallLayoutTest, FindsTheVersionedLayoutAboveTheProgram)
{
    QTemporaryDir temp;
    // The temporary path may itself lead through a link; resolving it first lets the results be
    // compared as plain text.
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const QString program = makeInstall(root, QStringLiteral("120"));
    const std::optional<InstallLayout> layout = InstallLayout::of(program);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->root, root);
    EXPECT_EQ(layout->runningVersionFolder, root + QStringLiteral("/versions/120"));
    EXPECT_EQ(layout->programPath, QStringLiteral("bin/quillmere"));
    // Build 130 is not installed: the path is only put together from the root and the number.
    EXPECT_EQ(layout->versionFolder(130), root + QStringLiteral("/versions/130"));
}

TEST(InstallLayoutTest, AProgramOutsideTheLayoutIsNotOurs)
{
    QTemporaryDir temp;
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    const QString program = makeInstall(root, QStringLiteral("120"));
    // Removes the link and not the folder it leads to. The program is still under versions/120,
    // yet without current it no longer counts as installed in the layout.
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

} // namespace
} // namespace quillmere::system
