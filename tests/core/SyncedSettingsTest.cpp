/*
 * Checks how SyncedSettings passes on settings after a sync has changed the store. A test puts a
 * value in the store, says which keys the sync named and what the holder has now, and records what
 * the callback receives. Switches, texts, choices and values with their own reader each have a
 * table, and share the rule that a key must be named and its value differ from the held one. The
 * last tests join a setter to the callback, to show that a holder's own change does not come back
 * as a new write.
 */
#include "core/SyncedSettings.h"

#include "base/Preferences.h"
#include "support/TableTest.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere::core {
namespace {

const QString kKey = QStringLiteral("QM.test.setting");
const QString kOtherKey = QStringLiteral("QM.test.other");

// The name becomes part of the gtest name, so within a table it must be unique and made of
// letters, digits or underscores.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// What the store holds under kKey when the sync notice arrives.
struct Stored {
    enum class Kind { absent, boolean, text, number } kind = Kind::absent;
    bool flag = false;
    // Not owned: the pointer must stay valid until store() copies the text, which string literals
    // do.
    const char* text = "";
};
constexpr Stored kAbsent{};
constexpr Stored kTrue{Stored::Kind::boolean, true, ""};
constexpr Stored kFalse{Stored::Kind::boolean, false, ""};
constexpr Stored kNumber{Stored::Kind::number, false, ""};
constexpr Stored storedText(const char* text)
{
    return {Stored::Kind::text, false, text};
}

// Not a gtest fixture itself, so it can be inherited beside TableTest and also serve as the base
// of Holder.
class SyncedSettingsFixture {
public:
    // Seeds a second key, so that a test can tell whether handling kKey disturbed its neighbour.
    SyncedSettingsFixture() { m_preferences.setString(kOtherKey, QStringLiteral("left alone")); }

    void store(const Stored& stored)
    {
        switch (stored.kind) {
        case Stored::Kind::absent:
            // Removing the key gives a true absence, which is not the same as storing an empty
            // text.
            m_preferences.remove(kKey);
            break;
        case Stored::Kind::boolean:
            m_preferences.setBool(kKey, stored.flag);
            break;
        case Stored::Kind::text:
            m_preferences.setString(kKey, QString::fromUtf8(stored.text));
            break;
        case Stored::Kind::number:
            // Only the type matters here: the number stands in where a text is expected.
            m_preferences.setInteger(kKey, 3);
            break;
        }
    }
    static QSet<QString> keysNaming(bool named)
    {
        // The other key is named either way, so the unnamed case is a sync that brought something
        // else, not an empty one.
        return named ? QSet<QString>{kKey, kOtherKey} : QSet<QString>{kOtherKey};
    }

    // Declared first because the preferences file lies inside it; it is also destroyed last, after
    // the preferences.
    QTemporaryDir m_folder;
    base::Preferences m_preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
};

// ---- Switches ---------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    bool named;
    Stored stored;
    bool held;
    // Used when the store has no boolean under the key. Switches take it as the new value, whereas
    // texts and choices keep what is held.
    bool fallback;
    // What the callback receives; none means that it must not be called.
    std::optional<bool> taken;
};

// In the first two rows the fallback equals the held value, so the value taken can only come from
// the store. In the row with the unnamed key the stored value differs from the held one, so only
// the missing name can hold it back.
const FlagCase kFlagCases[] = {
    {"SyncedChangeTaken", true, kFalse, true, true, false},
    {"SyncedChangeOnTaken", true, kTrue, false, false, true},
    {"EchoOfOwnValueIgnored", true, kTrue, true, false, std::nullopt},
    {"KeyNotNamedNotRead", false, kFalse, true, true, std::nullopt},
    {"AbsentReadsAsFallback", true, kAbsent, false, true, true},
    {"AbsentMatchingHeldIgnored", true, kAbsent, true, true, std::nullopt},
    {"OtherTypeReadsAsFallback", true, storedText("false"), true, false, false},
};

class SyncedSettingsFlagTest : public quillmere::testing::TableTest<FlagCase>,
                               protected SyncedSettingsFixture {};

TABLE_TEST_P(SyncedSettingsFlagTest, TakesOnlyADifferentStoredValue)
{
    const FlagCase& c = GetParam();
    store(c.stored);
    // Collects into a list, so a callback made twice fails as surely as one not made.
    std::vector<bool> taken;
    SyncedSettings(m_preferences, keysNaming(c.named))
        .flag(kKey, c.held, c.fallback, [&taken](bool on) { taken.push_back(on); });
    // Checked right after the call, so the callback has to run before flag() returns.
    EXPECT_EQ(taken, c.taken ? std::vector<bool>{*c.taken} : std::vector<bool>{});
}

INSTANTIATE_TABLE(Cases, SyncedSettingsFlagTest, kFlagCases, rowName<FlagCase>);

// ---- Texts ------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    bool named;
    Stored stored;
    const char* held;
    std::optional<const char*> taken;
};

// An empty text is a value and replaces "weekly", while an absent key or a number leaves it alone.
const TextCase kTextCases[] = {
    {"SyncedChangeTaken", true, storedText("session"), "weekly", "session"},
    {"EmptyTextTaken", true, storedText(""), "weekly", ""},
    {"EchoOfOwnValueIgnored", true, storedText("weekly"), "weekly", std::nullopt},
    {"KeyNotNamedNotRead", false, storedText("session"), "weekly", std::nullopt},
    {"AbsentKeepsHeld", true, kAbsent, "weekly", std::nullopt},
    {"OtherTypeKeepsHeld", true, kNumber, "weekly", std::nullopt},
};

class SyncedSettingsTextTest : public quillmere::testing::TableTest<TextCase>,
                               protected SyncedSettingsFixture {};

TABLE_TEST_P(SyncedSettingsTextTest, TakesOnlyADifferentStoredText)
{
    const TextCase& c = GetParam();
    store(c.stored);
    QStringList taken;
    SyncedSettings(m_preferences, keysNaming(c.named))
        .text(kKey, QString::fromUtf8(c.held),
              [&taken](const QString& text) { taken.append(text); });
    // An expected empty text gives a list with one empty entry, which differs from the empty list
    // of no call.
    EXPECT_EQ(taken, c.taken ? QStringList{QString::fromUtf8(*c.taken)} : QStringList{});
}

INSTANTIATE_TABLE(Cases, SyncedSettingsTextTest, kTextCases, rowName<TextCase>);

// ---- Choices ----------------------------------------------------------------------------

enum class Mode { compact, full };

// Given to choice() as its parser. No result means an unknown text, and the held mode then stays.
std::optional<Mode> modeFromRaw(const QString& raw)
{
    if (raw == u"compact") {
        return Mode::compact;
    }
    if (raw == u"full") {
        return Mode::full;
    }
    return std::nullopt;
}

struct ChoiceCase {
    const char* name;
    bool named;
    Stored stored;
    Mode held;
    std::optional<Mode> taken;
};

// "both" is a text but no Mode, so it is dropped like a value of the wrong type.
const ChoiceCase kChoiceCases[] = {
    {"SyncedChangeTaken", true, storedText("full"), Mode::compact, Mode::full},
    {"EchoOfOwnValueIgnored", true, storedText("full"), Mode::full, std::nullopt},
    {"KeyNotNamedNotRead", false, storedText("full"), Mode::compact, std::nullopt},
    {"UnknownRawKeepsHeld", true, storedText("both"), Mode::compact, std::nullopt},
    {"AbsentKeepsHeld", true, kAbsent, Mode::compact, std::nullopt},
    {"OtherTypeKeepsHeld", true, kTrue, Mode::compact, std::nullopt},
};

class SyncedSettingsChoiceTest : public quillmere::testing::TableTest<ChoiceCase>,
                                 protected SyncedSettingsFixture {};

TABLE_TEST_P(SyncedSettingsChoiceTest, TakesOnlyAKnownDifferentChoice)
{
    const ChoiceCase& c = GetParam();
    store(c.stored);
    std::vector<Mode> taken;
    SyncedSettings(m_preferences, keysNaming(c.named))
        .choice(kKey, c.held, modeFromRaw, [&taken](Mode mode) { taken.push_back(mode); });
    EXPECT_EQ(taken, c.taken ? std::vector<Mode>{*c.taken} : std::vector<Mode>{});
}

INSTANTIATE_TABLE(Cases, SyncedSettingsChoiceTest, kChoiceCases, rowName<ChoiceCase>);

// ---- Other values ------------------------------------------------------------------------

struct ValueCase {
    const char* name;
    bool named;
    std::optional<int> read; // what the setting's own reader makes of the store
    // Held is 2 throughout: reading 3 is a change, reading 2 is an echo.
    int held;
    std::optional<int> taken;
};

const ValueCase kValueCases[] = {
    {"SyncedChangeTaken", true, 3, 2, 3},
    {"EchoOfOwnValueIgnored", true, 2, 2, std::nullopt},
    {"UnreadableKeepsHeld", true, std::nullopt, 2, std::nullopt},
    {"KeyNotNamedNotRead", false, 3, 2, std::nullopt},
};

class SyncedSettingsValueTest : public quillmere::testing::TableTest<ValueCase>,
                                protected SyncedSettingsFixture {};

// The store is left without kKey, since the value comes from the reader passed in and not from a
// typed read.
TABLE_TEST_P(SyncedSettingsValueTest, TakesOnlyAReadableDifferentValue)
{
    const ValueCase& c = GetParam();
    int reads = 0;
    std::vector<int> taken;
    SyncedSettings(m_preferences, keysNaming(c.named))
        .value(
            kKey, c.held,
            [&reads, &c] {
                ++reads;
                return c.read;
            },
            [&taken](int value) { taken.push_back(value); });
    // A named key is read exactly once, even if nothing is taken; an unnamed key must not reach
    // the reader at all.
    EXPECT_EQ(reads, c.named ? 1 : 0);
    EXPECT_EQ(taken, c.taken ? std::vector<int>{*c.taken} : std::vector<int>{});
}

INSTANTIATE_TABLE(Cases, SyncedSettingsValueTest, kValueCases, rowName<ValueCase>);

// ---- A setting changed here, then synced ---------------------------------------------------

// A holder whose setter, like the view models' own, writes the store and holds the value.
class Holder : public SyncedSettingsFixture {
public:
    // Counts its calls, so a test can tell a value that was passed on from one that was ignored.
    void setText(const QString& text)
    {
        ++m_setterCalls;
        m_preferences.setString(kKey, text);
        m_held = text;
    }
    void settingsSynced(const QSet<QString>& keys)
    {
        // The setter doubles as the callback, so a value taken from the store is written to it
        // again. The comparison with m_held keeps that from happening for the holder's own
        // changes.
        SyncedSettings(m_preferences, keys).text(kKey, m_held, [this](const QString& text) {
            setText(text);
        });
    }

    QString m_held;
    int m_setterCalls = 0;
};

TEST(SyncedSettingsTest, OwnChangeComingBackWritesNothing)
{
    Holder holder;
    holder.setText(QStringLiteral("weekly"));
    // Created after the first setText, so it counts only writes made while the sync is handled.
    QSignalSpy writes(&holder.m_preferences, &base::Preferences::changed);
    // Store and holder both have "weekly", so the setter count stays at 1.
    holder.settingsSynced({kKey});
    EXPECT_EQ(holder.m_setterCalls, 1);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(holder.m_held, QStringLiteral("weekly"));
}

TEST(SyncedSettingsTest, AnotherComputersChangeGoesThroughTheSetter)
{
    Holder holder;
    holder.setText(QStringLiteral("weekly"));
    // The sync writes the other computer's value, then names the key.
    holder.m_preferences.setString(kKey, QStringLiteral("session"));
    holder.settingsSynced({kKey});
    // One call is the test's own and the other comes from the sync: the direct write left m_held
    // at "weekly", so "session" counted as different.
    EXPECT_EQ(holder.m_setterCalls, 2);
    EXPECT_EQ(holder.m_held, QStringLiteral("session"));
    EXPECT_EQ(holder.m_preferences.string(kKey), QStringLiteral("session"));
    EXPECT_EQ(holder.m_preferences.string(kOtherKey), QStringLiteral("left alone"));
}

} // namespace
} // namespace quillmere::core
