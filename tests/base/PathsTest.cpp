#include "base/Paths.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::base::paths {
namespace {

struct XdgCase {
    const char* name;
    const char* value; // nullptr: unset
    const char* expectedBelowHome;
};

const XdgCase kXdgCases[] = {
    {"Absolute", "/elsewhere/config", nullptr},
    {"TrailingSlash", "/elsewhere/config/", nullptr},
    {"Empty", "", ".config"},
    {"Relative", "relative/config", ".config"},
    {"Unset", nullptr, ".config"},
};

class PathsTest : public ::quillmere::testing::TableTest<XdgCase> {};

TABLE_TEST_P(PathsTest, ConfigHomeIgnoresEmptyAndRelativeValues)
{
    quillmere::testing::TempHome home;
    const XdgCase& c = GetParam();
    if (c.value == nullptr) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", c.value);
    }
    const QString expected =
        c.expectedBelowHome == nullptr
            ? QStringLiteral("/elsewhere/config")
            : home.path() + QLatin1Char('/') + QLatin1StringView(c.expectedBelowHome);
    EXPECT_EQ(xdgConfigHome(), expected);
    EXPECT_EQ(configFolder(), expected + QStringLiteral("/quillmere"));
}

INSTANTIATE_TABLE(Cases, PathsTest, kXdgCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PathsDefaultsTest, FollowHomeWhenXdgIsUnset)
{
    quillmere::testing::TempHome home;
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(paths::home(), home.path());
    EXPECT_EQ(xdgDataHome(), home.path() + QStringLiteral("/.local/share"));
    EXPECT_EQ(xdgCacheHome(), home.path() + QStringLiteral("/.cache"));
    EXPECT_EQ(supportFolder(), home.path() + QStringLiteral("/.local/share/quillmere"));
    EXPECT_EQ(appGroupFolder(), home.path() + QStringLiteral("/.local/share/quillmere/group"));
}

} // namespace
} // namespace quillmere::base::paths
