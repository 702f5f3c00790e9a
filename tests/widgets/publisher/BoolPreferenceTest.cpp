/*
 * Checks that boolPreference() takes a stored Boolean as it is and falls back to the default for
 * anything else. Each row of the table writes one value, or none, into a fresh preferences file
 * and names the default and the expected answer.
 */
#include "widgets/publisher/BoolPreference.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillmere::widgets::publisher {
namespace {

// A stored Boolean wins over the default, false included; nothing stored, or a value of
// another type, reads as the default.
struct BoolPreferenceCase {
    const char* name;
    // Writes the row's value under the given key; an empty function leaves the key unset.
    std::function<void(base::Preferences&, const QString&)> store;
    bool fallback;
    bool expected;
};

// The text and number rows pair a value with the default it would contradict if it were converted:
// 1 with false, 0 with true. A conversion would therefore change the result and fail the row.
const BoolPreferenceCase kBoolPreferenceCases[] = {
    {"NothingDefaultTrue", [](base::Preferences&, const QString&) {}, true, true},
    {"NothingDefaultFalse", [](base::Preferences&, const QString&) {}, false, false},
    {"StoredFalseOverDefaultTrue",
     [](base::Preferences& p, const QString& key) { p.setBool(key, false); }, true, false},
    {"StoredTrueOverDefaultFalse",
     [](base::Preferences& p, const QString& key) { p.setBool(key, true); }, false, true},
    {"TextTrueDefaultFalse",
     [](base::Preferences& p, const QString& key) { p.setString(key, QStringLiteral("true")); },
     false, false},
    {"TextDefaultTrue",
     [](base::Preferences& p, const QString& key) { p.setString(key, QStringLiteral("no")); }, true,
     true},
    {"NumberOneDefaultFalse",
     [](base::Preferences& p, const QString& key) { p.setInteger(key, 1); }, false, false},
    {"NumberZeroDefaultTrue",
     [](base::Preferences& p, const QString& key) { p.setInteger(key, 0); }, true, true},
};

class BoolPreferenceTest : public ::quillmere::testing::TableTest<BoolPreferenceCase> {
protected:
    // Must stay declared before m_preferences, whose initializer asks it for the file path.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("prefs.json"))};
};

TABLE_TEST_P(BoolPreferenceTest, AStoredBooleanWinsElseTheDefault)
{
    const BoolPreferenceCase& c = GetParam();
    const QString key = QStringLiteral("QM.claude.showSonnetWeekly");
    c.store(m_preferences, key);
    EXPECT_EQ(boolPreference(m_preferences, key, c.fallback), c.expected);
}

INSTANTIATE_TABLE(Cases, BoolPreferenceTest, kBoolPreferenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::publisher
