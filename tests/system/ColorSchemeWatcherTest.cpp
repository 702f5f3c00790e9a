/*
 * Feeds a ColorSchemeWatcher hand-made setting changes and checks which appearance it settles on
 * and how often it announces one. The fixture counts appearanceChanged signals; tests call
 * settingChanged directly, then read appearance() and the count. Each table row gets a fresh
 * fixture, so no row inherits the appearance another row set.
 */
#include "system/ColorSchemeWatcher.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// No bus: the portal is played by calling its change signal's slot.
class ColorSchemeWatcherTest : public ::testing::Test {
protected:
    // The watcher is also the context object, so the lambda runs directly within the emit and the
    // count is right as soon as settingChanged returns, without an event loop.
    ColorSchemeWatcherTest()
    {
        QObject::connect(&m_watcher, &ColorSchemeWatcher::appearanceChanged, &m_watcher,
                         [this] { ++m_changes; });
    }

    // Naming a connection does not open it, so this one stays disconnected.
    ColorSchemeWatcher m_watcher{QDBusConnection(QStringLiteral("quillmere-no-bus"))};
    int m_changes = 0;
};

TEST_F(ColorSchemeWatcherTest, WithoutAPortalNothingIsKnown)
{
    EXPECT_EQ(m_watcher.appearance(), std::nullopt);
    EXPECT_EQ(m_changes, 0);
}

struct SchemeCase {
    const char* name;
    QVariant value;
    std::optional<Appearance> expected;
};

// Only 1 and 2 name an appearance. 0, an unknown number and a value of the wrong type must all end
// as nullopt rather than as a default.
const SchemeCase kSchemeCases[] = {
    {"PrefersDark", QVariant(1u), Appearance::dark},
    {"PrefersLight", QVariant(2u), Appearance::light},
    {"NoPreference", QVariant(0u), std::nullopt},
    {"UnknownNumber", QVariant(7u), std::nullopt},
    {"NotANumber", QVariant(QStringLiteral("dark")), std::nullopt},
};

class ColorSchemeValueTest : public ColorSchemeWatcherTest,
                             public ::quillmere::testing::TableRow<SchemeCase> {};

TABLE_TEST_P(ColorSchemeValueTest, FollowsThePortalsChoice)
{
    m_watcher.settingChanged(kGroup, kKey, QDBusVariant(GetParam().value));
    EXPECT_EQ(m_watcher.appearance(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ColorSchemeValueTest, kSchemeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The values 1, 1, 2 give counts of 1, 1, 2: repeating the current choice is silent.
TEST_F(ColorSchemeWatcherTest, AnnouncesOnlyRealChanges)
{
    m_watcher.settingChanged(kGroup, kKey, QDBusVariant(QVariant(1u)));
    m_watcher.settingChanged(kGroup, kKey, QDBusVariant(QVariant(1u)));
    EXPECT_EQ(m_changes, 1);
    m_watcher.settingChanged(kGroup, kKey, QDBusVariant(QVariant(2u)));
    EXPECT_EQ(m_changes, 2);
    EXPECT_EQ(m_watcher.appearance(), Appearance::light);
}

// Each call gets one of the two names wrong and carries a 1, which would mean dark if group and
// key were not both compared.
TEST_F(ColorSchemeWatcherTest, OtherSettingsAreIgnored)
{
    m_watcher.settingChanged(kGroup, QStringLiteral("accent-color"), QDBusVariant(QVariant(1u)));
    m_watcher.settingChanged(QStringLiteral("org.gnome.desktop.interface"), kKey,
                             QDBusVariant(QVariant(1u)));
    EXPECT_EQ(m_watcher.appearance(), std::nullopt);
    EXPECT_EQ(m_changes, 0);
}

// The portal's Read wraps the value in a second variant.
TEST_F(ColorSchemeWatcherTest, UnwrapsANestedVariant)
{
    const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant(1u)));
    m_watcher.settingChanged(kGroup, kKey, QDBusVariant(nested));
    EXPECT_EQ(m_watcher.appearance(), Appearance::dark);
}

} // namespace
} // namespace quillmere::system
