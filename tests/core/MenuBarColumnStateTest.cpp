/*
 * Checks the choice of a tool's right menu bar column, from the stored string to the segment
 * shown. MenuBarColumnState holds the raw choice, writes it to the preferences and follows
 * settings broadcasts that name its key. A MenuBarColumnsProvider reads that state and decides
 * whether the choice is worth showing next to the left column. A preview sits on top of the stored
 * choice until it is committed.
 */
#include "core/MenuBarColumnState.h"

#include "base/Broadcasts.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnsProvider.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::core {
namespace {

class MenuBarColumnStateTest : public ::testing::Test {
protected:
    QString path() const { return m_folder.filePath(QStringLiteral("preferences.json")); }

    QTemporaryDir m_folder;
    // path() reads m_folder, so m_folder must be declared before this member.
    base::Preferences m_preferences{path()};
};

TEST_F(MenuBarColumnStateTest, StartsOffWhenNothingIsStored)
{
    const MenuBarColumnState state(ToolID::Claude, m_preferences);
    EXPECT_EQ(state.rightKey(), QStringLiteral("QM.claude.menuBar.right"));
    EXPECT_EQ(state.rememberedKey(), QStringLiteral("QM.claude.menuBar.rightRemembered"));
    EXPECT_EQ(state.rightRaw(), QStringLiteral("off"));
    EXPECT_FALSE(state.effectiveRightKey());
}

TEST_F(MenuBarColumnStateTest, WritesAChangedChoiceAndSurvivesARestart)
{
    MenuBarColumnState state(ToolID::Claude, m_preferences);
    QSignalSpy changed(&state, &MenuBarColumnState::rightRawChanged);
    state.setRightRaw(QStringLiteral("weeklyPercent"));
    state.setRightRaw(QStringLiteral("weeklyPercent"));
    // The second call sets the value already held and must not emit the signal again.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(state.effectiveRightKey(), QStringLiteral("weeklyPercent"));

    // A second Preferences on the same path plays the restarted program. The first one is still
    // alive, so the choice must have been saved without waiting for its destructor.
    base::Preferences reopened(path());
    EXPECT_EQ(MenuBarColumnState(ToolID::Claude, reopened).rightRaw(),
              QStringLiteral("weeklyPercent"));
}

struct SyncCase {
    const char* name;
    QSet<QString> keys;
    // nullopt means the key is removed from the store before the broadcast.
    std::optional<const char*> stored;
    const char* rightRaw;
};

const SyncCase kSyncCases[] = {
    {"OwnKeyTakesTheNewValue",
     {QStringLiteral("QM.claude.menuBar.right")},
     "fablePercent",
     "fablePercent"},
    {"OtherKeysChangeNothing",
     {QStringLiteral("QM.codex.menuBar.right")},
     "fablePercent",
     "sessionPercent"},
    {"NoKeysChangeNothing", {}, "fablePercent", "sessionPercent"},
    {"RemovedValueChangesNothing",
     {QStringLiteral("QM.claude.menuBar.right")},
     std::nullopt,
     "sessionPercent"},
};

// The store comes from the first base and GetParam from TableRow, because the first base is a
// plain, unparameterised fixture.
class MenuBarColumnStateSyncTest : public MenuBarColumnStateTest,
                                   public ::quillmere::testing::TableRow<SyncCase> {};

TABLE_TEST_P(MenuBarColumnStateSyncTest, FollowsOtherComputersOnlyForItsKey)
{
    const SyncCase& c = GetParam();
    MenuBarColumnState state(ToolID::Claude, m_preferences);
    // Gives the state a value different from the stored one each row brings, so an unchanged
    // result can be told from a followed one.
    state.setRightRaw(QStringLiteral("sessionPercent"));
    // Another computer's change lands in the store without passing through the state.
    if (c.stored) {
        m_preferences.setString(state.rightKey(), QString::fromUtf8(*c.stored));
    } else {
        // A removed key keeps the choice at "sessionPercent"; it does not fall back to "off".
        m_preferences.remove(state.rightKey());
    }
    base::Broadcasts::instance().post(QString(base::kSettingsDidChange), c.keys);
    // Runs whatever the broadcast has queued. No event loop turns in this test, so a queued
    // delivery would otherwise not arrive before the check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(state.rightRaw(), QString::fromUtf8(c.rightRaw));
}

INSTANTIATE_TABLE(Cases, MenuBarColumnStateSyncTest, kSyncCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A tool with columns "a", "b", "c" whose left column is "a"; "c" is no longer offered and "x"
// maps onto "b".
class LetterColumns : public MenuBarColumnsProvider {
public:
    explicit LetterColumns(MenuBarColumnState& state)
        : m_state(state)
    {
    }

    MenuBarColumnState& columnState() const override { return m_state; }
    QString leftColumn() const override { return QStringLiteral("a"); }
    // "c" counts as a known column although availableColumns leaves it out, which keeps "no longer
    // offered" apart from "unknown", as with "zz".
    bool isColumn(const QString& raw) const override
    {
        return raw == QStringLiteral("a") || raw == QStringLiteral("b") ||
               raw == QStringLiteral("c") || raw == QStringLiteral("x");
    }
    QString resolvedColumn(const QString& column) const override
    {
        return column == QStringLiteral("x") ? QStringLiteral("b") : column;
    }
    QStringList availableColumns() const override
    {
        return {QStringLiteral("a"), QStringLiteral("b")};
    }
    // Echoes the column's name as its text, so a test can tell from a segment which column it was
    // made for.
    std::optional<MenuBarSegment> columnReadout(const QString& column) const override
    {
        MenuBarSegment segment;
        segment.text = column;
        return segment;
    }

private:
    // Held by reference: the state must outlive this object.
    MenuBarColumnState& m_state;
};

struct RightColumnCase {
    const char* name;
    const char* stored;
    std::optional<const char*> effective;
};

// A choice is shown only if it is known, offered once resolved, and not the left column. "x" is
// not offered itself but resolves to "b", which is; "a" is offered but already stands on the left.
const RightColumnCase kRightColumnCases[] = {
    {"Off", "off", std::nullopt},
    {"Offered", "b", "b"},
    {"SameAsLeft", "a", std::nullopt},
    {"NoLongerOffered", "c", std::nullopt},
    {"UnknownFromAnOlderVersion", "zz", std::nullopt},
    {"Resolved", "x", "b"},
};

class MenuBarRightColumnTest : public MenuBarColumnStateTest,
                               public ::quillmere::testing::TableRow<RightColumnCase> {};

TABLE_TEST_P(MenuBarRightColumnTest, ShowsOnlyAUsefulRightColumn)
{
    const RightColumnCase& c = GetParam();
    MenuBarColumnState state(ToolID::Codex, m_preferences);
    state.setRightRaw(QString::fromUtf8(c.stored));
    const LetterColumns columns(state);
    const std::optional<QString> expected =
        c.effective ? std::optional(QString::fromUtf8(*c.effective)) : std::nullopt;
    EXPECT_EQ(columns.effectiveRightColumn(), expected);
    // The segment must follow the same decision as effectiveRightColumn: its text is the resolved
    // column, "b" for a stored "x", and there is no segment where there is no column.
    const std::optional<MenuBarSegment> segment = columns.rightColumnSegment();
    EXPECT_EQ(segment ? std::optional(segment->text) : std::nullopt, expected);
}

INSTANTIATE_TABLE(Cases, MenuBarRightColumnTest, kRightColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MenuBarColumnStateTest, PreviewShowsFirstAndIsKeptOnlyWhenCommitted)
{
    MenuBarColumnState state(ToolID::Codex, m_preferences);
    state.setRightRaw(QStringLiteral("b"));
    // A preview of "off" hides the stored "b". It is a pending choice in its own right, not the
    // absence of a preview.
    state.setPreview(QStringLiteral("off"));
    EXPECT_EQ(state.effectiveRightKey(), std::nullopt);
    const LetterColumns columns(state);
    EXPECT_EQ(columns.rightColumn(), std::nullopt);
    state.setPreview(QStringLiteral("a"));
    // rightColumn gives back "a" although it is also the left column; the check against the left
    // column shows in effectiveRightColumn instead.
    EXPECT_EQ(columns.rightColumn(), QStringLiteral("a"));
    // Until the commit, the store still holds the old choice.
    EXPECT_EQ(m_preferences.string(state.rightKey()), QStringLiteral("b"));
    state.commitPreview();
    EXPECT_EQ(state.preview(), std::nullopt);
    EXPECT_EQ(state.rightRaw(), QStringLiteral("a"));
    EXPECT_EQ(m_preferences.string(state.rightKey()), QStringLiteral("a"));
    state.commitPreview(); // nothing pending: nothing changes
    EXPECT_EQ(state.rightRaw(), QStringLiteral("a"));
}

} // namespace
} // namespace quillmere::core
