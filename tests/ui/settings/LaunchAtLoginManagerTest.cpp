/*
 * Switches launching at login on and off through LaunchAtLoginManager and checks both its answers
 * and the desktop file on disk. The desktop services are the real Linux ones, pointed at a
 * configuration folder inside a temporary home. A failed write must leave the manager reporting
 * the true state together with a reason.
 */
#include "ui/settings/LaunchAtLoginManager.h"

#include "support/TempHome.h"
#include "system/AutostartEntry.h"
#include "system/LinuxDesktopServices.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

class LaunchAtLoginManagerTest : public ::testing::Test {
protected:
    // The connection name "none" belongs to no open bus, so the services get disconnected D-Bus
    // connections. The folder is created here because one test puts a file straight into it.
    LaunchAtLoginManagerTest()
        : m_configHome(m_home.file(QStringLiteral(".config")))
        , m_desktop(QDBusConnection(QStringLiteral("none")),
                    QDBusConnection(QStringLiteral("none")), system::AutostartEntry(m_configHome),
                    QStringLiteral("/usr/bin/quillmere"))
    {
        QDir().mkpath(m_configHome);
    }

    quillmere::testing::TempHome m_home;
    const QString m_configHome;
    system::LinuxDesktopServices m_desktop;
};

TEST_F(LaunchAtLoginManagerTest, ReadsTheEntryAtCreation)
{
    // Installed before the manager exists, so isEnabled() can be true only if the constructor
    // reads the entry.
    ASSERT_TRUE(system::AutostartEntry(m_configHome).install(QStringLiteral("/usr/bin/quillmere")));
    const LaunchAtLoginManager manager(m_desktop);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(manager.lastError(), std::nullopt);
}

TEST_F(LaunchAtLoginManagerTest, WritesAndRemovesTheEntry)
{
    LaunchAtLoginManager manager(m_desktop);
    EXPECT_FALSE(manager.isEnabled());
    manager.setEnabled(true);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_TRUE(QFile::exists(m_configHome + QStringLiteral("/autostart/quillmere.desktop")));
    manager.setEnabled(false);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_FALSE(QFile::exists(m_configHome + QStringLiteral("/autostart/quillmere.desktop")));
}

TEST_F(LaunchAtLoginManagerTest, AFolderThatCannotBeWrittenGivesTheReasonAndTheRealState)
{
    // A file where the autostart folder belongs: no entry can be written, whoever runs this.
    QFile blocker(m_configHome + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LaunchAtLoginManager manager(m_desktop);
    // The spy is attached before setEnabled(), or the one expected signal would be missed.
    QSignalSpy errors(&manager, &LaunchAtLoginManager::lastErrorChanged);
    manager.setEnabled(true);
    EXPECT_FALSE(manager.isEnabled());
    ASSERT_TRUE(manager.lastError().has_value());
    EXPECT_FALSE(manager.lastError()->isEmpty());
    EXPECT_EQ(errors.size(), 1);
    // A later success clears it.
    ASSERT_TRUE(QFile::remove(m_configHome + QStringLiteral("/autostart")));
    manager.setEnabled(true);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(manager.lastError(), std::nullopt);
}

} // namespace
} // namespace quillmere::ui::settings
