/*
 * Checks a DisplaySettingPair, which keeps a display mode and a details switch under two
 * preference keys. The table test puts a starting state into a temporary store, reads both values
 * back, then runs takeSynced and records what its callbacks receive. Reading falls back to a
 * default when the store has nothing usable, whereas syncing then leaves the held value alone.
 */
#include "core/DisplaySettingPair.h"

#include "base/Preferences.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillmere::core {
namespace {

enum class TestMode { plain, detailed };

QString toRaw(TestMode mode)
{
    return mode == TestMode::plain ? QStringLiteral("plain") : QStringLiteral("detailed");
}

// Gives nullopt for any other string, which is how the pair learns that a stored mode is unusable.
std::optional<TestMode> testModeFromRaw(const QString& raw)
{
    if (raw == QStringLiteral("plain")) {
        return TestMode::plain;
    }
    if (raw == QStringLiteral("detailed")) {
        return TestMode::detailed;
    }
    return std::nullopt;
}

// The fallback is detailed while the table test holds plain, so a fallback passed on as if it were
// a synced value would show up in modesTaken.
const DisplaySettingPair kPair{QStringLiteral("QM.test.displayMode"),
                               QStringLiteral("QM.test.showDetails"), TestMode::detailed,
                               testModeFromRaw};

// What the store holds and which keys the sync names; the view model holds plain, details on.
struct PairCase {
    const char* name;
    const char* storedMode; // null: none stored
    std::optional<bool> storedDetails;
    bool syncNamesBoth;
    TestMode readMode;
    bool readDetails;
    std::vector<TestMode> modesTaken;
    std::vector<bool> detailsTaken;
};

const PairCase kPairCases[] = {
    {"NothingStored", nullptr, std::nullopt, true, TestMode::detailed, true, {}, {}},
    {"WhatWasStored",
     "detailed",
     false,
     true,
     TestMode::detailed,
     false,
     {TestMode::detailed},
     {false}},
    {"AnUnknownModeKeepsTheOneHeld", "sideways", true, true, TestMode::detailed, true, {}, {}},
    {"TheSameValuesTakeNothing", "plain", true, true, TestMode::plain, true, {}, {}},
    {"KeysTheSyncDoesNotNameTakeNothing",
     "detailed",
     false,
     false,
     TestMode::detailed,
     false,
     {},
     {}},
};

class DisplaySettingPairTest : public ::quillmere::testing::TableTest<PairCase> {
protected:
    QTemporaryDir m_folder;
    // Opens a file inside m_folder, so m_folder has to be declared first.
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
};

TABLE_TEST_P(DisplaySettingPairTest, ReadsStoresAndTakesSyncedValues)
{
    const PairCase& c = GetParam();
    if (c.storedMode) {
        // Written as a raw string and not through storeMode, because a row such as "sideways" has
        // no TestMode.
        m_preferences.setString(kPair.modeKey, QString::fromUtf8(c.storedMode));
    }
    // Tests whether a value is present, not whether it is true: a stored false must be written
    // too.
    if (c.storedDetails) {
        kPair.storeDetails(m_preferences, *c.storedDetails);
    }
    EXPECT_EQ(kPair.storedMode(m_preferences), c.readMode);
    EXPECT_EQ(kPair.storedDetails(m_preferences), c.readDetails);

    std::vector<TestMode> modes;
    std::vector<bool> details;
    const QSet<QString> named =
        c.syncNamesBoth ? QSet<QString>{kPair.modeKey, kPair.detailsKey} : QSet<QString>{};
    // plain and true are the values held before the sync. A callback runs only for a named key
    // whose stored value is readable and differs: "detailed" and false each arrive once when both
    // keys are named, while a stored "plain" and true arrive not at all.
    kPair.takeSynced(
        SyncedSettings(m_preferences, named), TestMode::plain, true,
        [&modes](TestMode mode) { modes.push_back(mode); },
        [&details](bool on) { details.push_back(on); });
    EXPECT_EQ(modes, c.modesTaken);
    EXPECT_EQ(details, c.detailsTaken);
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TABLE(Cases, DisplaySettingPairTest, kPairCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DisplaySettingPair, StoresTheModeByItsRawValue)
{
    QTemporaryDir folder;
    base::Preferences preferences(folder.filePath(QStringLiteral("preferences.json")));
    kPair.storeMode(preferences, TestMode::plain);
    EXPECT_EQ(preferences.string(kPair.modeKey), QStringLiteral("plain"));
    EXPECT_EQ(kPair.storedMode(preferences), TestMode::plain);
}

} // namespace
} // namespace quillmere::core
