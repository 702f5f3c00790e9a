#include "system/ReducedMotionWatcher.h"

#include "support/TableTest.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::system {
namespace {

struct MotionCase {
    const char* name;
    const char* group;
    const char* key;
    QVariant value;
    std::optional<bool> reduces;
};

const MotionCase kMotionCases[] = {
    {"GnomeAnimationsOff", "org.gnome.desktop.interface", "enable-animations", QVariant(false),
     true},
    {"GnomeAnimationsOn", "org.gnome.desktop.interface", "enable-animations", QVariant(true),
     false},
    {"GnomeNotABool", "org.gnome.desktop.interface", "enable-animations",
     QVariant(QStringLiteral("false")), std::nullopt},
    {"KdeFactorZero", "org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(0.0), true},
    {"KdeFactorSlow", "org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(0.5), false},
    {"KdeNotANumber", "org.kde.kdeglobals.KDE", "AnimationDurationFactor",
     QVariant(QStringLiteral("fast")), std::nullopt},
    {"OtherSetting", "org.freedesktop.appearance", "color-scheme", QVariant(1u), std::nullopt},
};

class ReducedMotionWatcherTest : public ::quillmere::testing::TableTest<MotionCase> {};

TABLE_TEST_P(ReducedMotionWatcherTest, ReadsThePortalSetting)
{
    const MotionCase& c = GetParam();
    EXPECT_EQ(ReducedMotionWatcher::reducesMotion(QString::fromLatin1(c.group),
                                                  QString::fromLatin1(c.key), c.value),
              c.reduces);
}

INSTANTIATE_TABLE(Cases, ReducedMotionWatcherTest, kMotionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ReducedMotionWatcherChangeTest, FollowsTheDesktopAndIgnoresOtherSettings)
{
    ReducedMotionWatcher watcher(QDBusConnection(QStringLiteral("none")));
    EXPECT_FALSE(watcher.reducesMotion());
    watcher.settingChanged(QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-animations"), QDBusVariant(false));
    EXPECT_TRUE(watcher.reducesMotion());
    watcher.settingChanged(QStringLiteral("org.freedesktop.appearance"),
                           QStringLiteral("color-scheme"), QDBusVariant(1u));
    EXPECT_TRUE(watcher.reducesMotion());
    watcher.settingChanged(QStringLiteral("org.kde.kdeglobals.KDE"),
                           QStringLiteral("AnimationDurationFactor"), QDBusVariant(1.0));
    EXPECT_FALSE(watcher.reducesMotion());
}

} // namespace
} // namespace quillmere::system
