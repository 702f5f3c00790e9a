#include "core/MenuBarColumnState.h"
#include "providers/antigravity/AgyViewModelFixture.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "support/TableTest.h"

#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using Column = AntigravityQuotaColumn;
using core::MenuBarDangerLevel;
using providers::GeminiDisplayMode;

// Readings of the provider face, with the display mode and the rows of one agy answer.
struct AgyFaceCase {
    // Becomes part of the test's name, so it must be unique within the table.
    const char* name;
    GeminiDisplayMode mode;
    // Each row holds group, window, remaining share from 0 to 1, and the seconds until the reset,
    // if known. The face shows the used share, so 0.2 remaining reads as "80%".
    QList<AgyVMBucket> buckets;
    const char* text;
    // Distance from an even pace, with ▲ for ahead and ▼ for behind. An empty string means that
    // none is shown.
    const char* delta;
    const char* secondary;
    MenuBarDangerLevel level;
    // Empty when no pace can be judged, which is different from a calm level.
    std::optional<MenuBarDangerLevel> rate;
    bool inactive;
};

constexpr auto kPct = GeminiDisplayMode::percentage;
constexpr auto kRate = GeminiDisplayMode::percentageWithRate;
constexpr auto kReset = GeminiDisplayMode::percentageWithReset;
constexpr auto kIdle = MenuBarDangerLevel::Idle;
constexpr auto kNormal = MenuBarDangerLevel::Normal;
constexpr auto kCaution = MenuBarDangerLevel::Caution;
constexpr auto kAlert = MenuBarDangerLevel::Alert;

// Shares are cut, not rounded: 0.251 remaining is 74.9 % used and shows "74%". A very small use
// such as 1.5 % counts as 0. For the pace, 9000 seconds left of a 5-hour window (18000) means half
// has passed, so 50 % is even: 60 % used gives "▲10%" and 40 % gives "▼10%". In the rate mode 60 %
// is already Caution, because the level follows the pace there.
const AgyFaceCase kAgyFaceCases[] = {
    {"BelowTheFloorIsIdle",
     kPct,
     {{"Gemini", "5h", 0.985, {}}, {"Claude", "5h", 0.995, {}}},
     "0%",
     "",
     "",
     kIdle,
     {},
     true},
    {"IdleWithAFutureResetIsActive",
     kPct,
     {{"Gemini", "5h", 0.985, 3600.0}},
     "0%",
     "",
     "",
     kIdle,
     {},
     false},
    {"TokenModeIsNeverInactive",
     GeminiDisplayMode::tokenCount,
     {{"Gemini", "5h", 1.0, {}}},
     "0%",
     "",
     "",
     kIdle,
     {},
     false},
    {"Caution",
     kPct,
     {{"Gemini", "5h", 0.2, {}}, {"Claude", "5h", 0.8, {}}},
     "80%",
     "",
     "",
     kCaution,
     {},
     false},
    {"Alert", kPct, {{"Gemini", "5h", 0.1, {}}}, "90%", "", "", kAlert, {}, false},
    {"Normal", kPct, {{"Gemini", "5h", 0.251, {}}}, "74%", "", "", kNormal, {}, false},
    {"AheadOfPace",
     kRate,
     {{"Gemini", "5h", 0.4, 9000.0}},
     "60%",
     "▲10%",
     "",
     kCaution,
     kCaution,
     false},
    {"BehindPace",
     kRate,
     {{"Gemini", "5h", 0.6, 9000.0}},
     "40%",
     "▼10%",
     "",
     kNormal,
     kNormal,
     false},
    {"AtTheLimit",
     kRate,
     {{"Gemini", "5h", 0.0, 9000.0}},
     "100%",
     "▲50%",
     "",
     kAlert,
     kAlert,
     false},
    {"RateWithoutResetFallsBackToPercent",
     kRate,
     {{"Gemini", "5h", 0.2, {}}},
     "80%",
     "",
     "",
     kCaution,
     {},
     false},
    {"RateWhileIdle", kRate, {{"Gemini", "5h", 1.0, {}}}, "0%", "▼0%", "", kIdle, kNormal, true},
    {"ResetInTwoHours",
     kReset,
     {{"Gemini", "5h", 0.5, 7500.0}},
     "50%",
     "",
     "2h 5m",
     kNormal,
     {},
     false},
    {"ResetInMinutes",
     kReset,
     {{"Gemini", "5h", 0.5, 2700.0}},
     "50%",
     "",
     "45m",
     kNormal,
     {},
     false},
};

// The fixture base already is a test class, so the table's row is mixed in beside it through
// TableRow.
class AgyFaceTest : public AgyViewModelTest, public ::quillmere::testing::TableRow<AgyFaceCase> {};

TABLE_TEST_P(AgyFaceTest, TextsAndLevels)
{
    const AgyFaceCase& c = GetParam();
    installAgy();
    answer(c.buckets);
    refresh();
    // Set after the refresh on purpose: the mode only changes how the stored reading is shown and
    // needs no new answer.
    model().setDisplayMode(c.mode);
    EXPECT_EQ(model().menuBarText(), QString::fromUtf8(c.text));
    EXPECT_EQ(model().menuBarDelta(), QString::fromUtf8(c.delta));
    EXPECT_EQ(model().menuBarSecondaryText(), QString::fromUtf8(c.secondary));
    EXPECT_EQ(model().dangerLevel(), c.level);
    EXPECT_EQ(model().paceDangerLevel(), c.rate);
    EXPECT_EQ(model().isInactive(), c.inactive);
}

INSTANTIATE_TABLE(Cases, AgyFaceTest, kAgyFaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AgyViewModelTest, BeforeAnyReadingTheFaceIsEmpty)
{
    EXPECT_FALSE(model().hasUsableReading());
    EXPECT_EQ(model().menuBarText(), QStringLiteral("0%"));
    // The preference flips the text alone. Usage itself stays at 0, as checked below.
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    EXPECT_EQ(model().menuBarText(), QStringLiteral("100%"));
    EXPECT_EQ(model().usagePercent(), 0.0);
    EXPECT_TRUE(model().isUnderRate());
    EXPECT_EQ(model().blockedCountdownText(), std::nullopt);
    EXPECT_EQ(model().blockedUntil(), std::nullopt);
    EXPECT_TRUE(model().availableColumns().isEmpty());
    // Without groups there is nothing to resolve "auto" to, so the raw setting comes back
    // unchanged.
    EXPECT_EQ(model().leftColumn(), QStringLiteral("auto"));
    EXPECT_EQ(model().leftColumnSegment(), std::nullopt);
    EXPECT_EQ(model().columnReadout(QStringLiteral("gemini")), std::nullopt);
}

TEST_F(AgyViewModelTest, InstallDetectionLooksForFoldersAndPrograms)
{
    EXPECT_FALSE(model().isConfigured());
    QDir().mkpath(home.file(QStringLiteral(".gemini/antigravity-cli")));
    EXPECT_TRUE(model().isConfigured());
    // The same model must notice the removal, so the disk is looked at again on each call and the
    // first answer is not kept.
    QDir(home.file(QStringLiteral(".gemini"))).removeRecursively();
    EXPECT_FALSE(model().isConfigured());
    // Any file at a candidate place counts, executable or not.
    home.write(QStringLiteral(".gemini/bin/agy"), "");
    EXPECT_TRUE(model().isConfigured());
}

TEST_F(AgyViewModelTest, InstallDetectionNamesItsThreeFoldersExactly)
{
    // Only Antigravity's own folders count, not others that share the start of their names.
    const std::pair<const char*, bool> folders[] = {
        {".gemini/antigravity", true},      {".gemini/antigravity-ide", true},
        {".gemini/antigravity-cli", true},  {".gemini/antigravity-old", false},
        {".gemini/antigravity.bak", false}, {".gemini/antigravityx", false},
    };
    for (const auto& [folder, detected] : folders) {
        // Clears the folder of the previous round, which would otherwise still be detected.
        QDir(home.file(QStringLiteral(".gemini"))).removeRecursively();
        QDir().mkpath(home.file(QString::fromLatin1(folder)));
        EXPECT_EQ(model().isConfigured(), detected) << folder;
    }
}

TEST_F(AgyViewModelTest, TheLimitCountdownFollowsTheTopRow)
{
    installAgy();
    answer({{"Gemini", "Weekly", 0.0, 273600.0}, {"Claude", "5h", 0.5, 600.0}});
    refresh();
    // 273600 seconds are 3 days (259200) and 4 hours (14400). The Claude row resets sooner but is
    // only half used, so it does not matter.
    EXPECT_EQ(model().blockedCountdownText(), QStringLiteral("3d 4h"));
    EXPECT_EQ(model().blockedUntil(), kAgyVMNow + 273600.0);
    // One second past the reset the countdown disappears, while the reset time stays readable
    // until a new answer replaces it.
    clock.advance(273601.0);
    EXPECT_EQ(model().blockedCountdownText(), std::nullopt);
    EXPECT_EQ(model().blockedUntil(), kAgyVMNow + 273600.0);
}

TEST_F(AgyViewModelTest, ASpentRowWithoutResetHasNoCountdown)
{
    installAgy();
    // Both rows are spent and the first is the top one. Its missing reset must not be filled with
    // the 600 seconds of the other row.
    answer({{"Gemini", "5h", 0.0, {}}, {"Claude", "5h", 0.0, 600.0}});
    refresh();
    EXPECT_EQ(model().blockedCountdownText(), std::nullopt);
}

class AgyColumnsTest : public AgyViewModelTest {
protected:
    // "gemini" (30 %, 50 %) and "claude-and-gpt" (`claude` %).
    void twoGroups(double claude, std::optional<double> claudeReset = {})
    {
        // The reply is written as raw JSON because this group needs its long name: "Claude and GPT
        // Models" has to become the id "claude-and-gpt". The Gemini group stands for its worse
        // bucket, 50 %.
        installAgy();
        home.write(QStringLiteral("reply.json"),
                   R"({"groups":[{"name":"Gemini","buckets":[)"
                   R"({"remaining_fraction":0.7,"window":"5h"},)"
                   R"({"remaining_fraction":0.5,"window":"Weekly"}]},)"
                   R"({"name":"Claude and GPT Models","buckets":[{"remaining_fraction":)" +
                       QByteArray::number(1.0 - claude / 100.0) + R"(,"window":"5h")" +
                       (claudeReset ? R"(,"reset_time":")" +
                                          (kAgyVMNow + *claudeReset).toIso8601().toUtf8() + '"'
                                    : QByteArray()) +
                       "}]}]}");
        refresh();
    }
    // Stores the raw id without checking it, which lets a test set a group that does not exist.
    void setRight(const QString& raw) { model().columnState().setRightRaw(raw); }
};

TEST_F(AgyColumnsTest, OneGroupOffersNoColumns)
{
    installAgy();
    answer({{"Gemini", "5h", 0.5, {}}});
    refresh();
    EXPECT_TRUE(model().availableColumns().isEmpty());
    // With one group there is no other column to switch to, so the given one is returned.
    EXPECT_EQ(model().alternateColumn(Column{QStringLiteral("gemini")}),
              Column{QStringLiteral("gemini")});
}

TEST_F(AgyColumnsTest, TheMostConstrainedGroupKeepsTheEarlierOnATie)
{
    // Exactly the share of the Gemini group, so the order in the reply has to decide.
    twoGroups(50.0);
    EXPECT_EQ(model().availableColumns(),
              (QStringList{QStringLiteral("gemini"), QStringLiteral("claude-and-gpt")}));
    EXPECT_EQ(model().mostConstrainedGroup()->id, QStringLiteral("gemini"));
    EXPECT_EQ(model().alternateColumn(Column{QStringLiteral("gemini")}),
              Column{QStringLiteral("claude-and-gpt")});
    // The time step and the new turn are both made before the second reply, since a refresh may
    // otherwise keep the reading it has.
    clock.advance(400.0);
    addTurns(1); // a new turn lets agy be asked again
    twoGroups(51.0);
    // One point more is enough to move the choice.
    EXPECT_EQ(model().mostConstrainedGroup()->id, QStringLiteral("claude-and-gpt"));
}

TEST_F(AgyColumnsTest, AnAutoLeftColumnWithTheRightOneOff)
{
    twoGroups(20.0);
    // "auto" picks the fuller group, 50 % against 20 %.
    EXPECT_EQ(model().leftColumn(), QStringLiteral("gemini"));
    EXPECT_FALSE(model().isRightColumnRedundant(QStringLiteral("gemini")));
    EXPECT_FALSE(model().isRightColumnRedundant(QStringLiteral("claude-and-gpt")));
    // With one column in use the normal face is shown, so there is no separate segment.
    EXPECT_EQ(model().leftColumnSegment(), std::nullopt);
}

TEST_F(AgyColumnsTest, AnAutoLeftColumnAvoidsTheRightOne)
{
    twoGroups(20.0);
    setRight(QStringLiteral("gemini"));
    // Gemini is the fuller group but already stands on the right, so the left takes the other one
    // instead of showing the same figure twice.
    EXPECT_EQ(model().leftColumn(), QStringLiteral("claude-and-gpt"));
    ASSERT_TRUE(model().leftColumnSegment());
    EXPECT_EQ(model().leftColumnSegment()->text, QStringLiteral("C: 20%"));
    EXPECT_EQ(model().effectiveRightColumn(), QStringLiteral("gemini"));
    // Swapping the right column moves the automatic left one at once, without a refresh.
    setRight(QStringLiteral("claude-and-gpt"));
    EXPECT_EQ(model().leftColumn(), QStringLiteral("gemini"));
    EXPECT_EQ(model().leftColumnSegment()->text, QStringLiteral("G: 50%"));
}

TEST_F(AgyColumnsTest, AStaleRightColumnResolvesToTheMostConstrainedGroup)
{
    twoGroups(20.0);
    setRight(QStringLiteral("gone"));
    // A stored id can outlive its group, so it falls back to the fullest one, 50 % against 20 %.
    EXPECT_EQ(model().resolvedColumn(QStringLiteral("gone")), QStringLiteral("gemini"));
}

TEST_F(AgyColumnsTest, TheLeftColumnAloneCountsItsGroupDown)
{
    // Claude is used up and resets in 7500 seconds, which is 2 hours and 5 minutes.
    twoGroups(100.0, 7500.0);
    model().setMenuBarQuota(Column{QStringLiteral("claude-and-gpt")});
    setRight(QStringLiteral("claude-and-gpt"));
    EXPECT_TRUE(model().isRightColumnRedundant(QStringLiteral("claude-and-gpt")));
    // Both columns show the same group, so one countdown is enough and the left one carries it.
    EXPECT_EQ(model().rightColumnCountdown(), std::nullopt);
    EXPECT_EQ(model().leftColumnCountdown(),
              (core::ColumnCountdown{QStringLiteral("2h 5m"), QStringLiteral("C")}));
    // Once the left shows Gemini, the right column is no longer redundant and takes over the
    // countdown.
    model().setMenuBarQuota(Column{QStringLiteral("gemini")});
    EXPECT_EQ(model().rightColumnCountdown(),
              (core::ColumnCountdown{QStringLiteral("2h 5m"), QStringLiteral("C")}));
}

TEST_F(AgyColumnsTest, AReadoutShowsItsGroupsLetterAndRemainingShare)
{
    twoGroups(20.0);
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    const std::optional<core::MenuBarSegment> readout =
        model().columnReadout(QStringLiteral("gemini"));
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->toolID, core::ToolID::Antigravity);
    EXPECT_EQ(readout->text, QStringLiteral("G: 50%"));
    // Usage stays the used share whatever the text shows, so levels do not depend on the
    // preference.
    EXPECT_EQ(readout->usagePercent, 50.0);
    EXPECT_EQ(readout->dangerLevel, MenuBarDangerLevel::Normal);
    // A readout does not fall back to another group as resolvedColumn does: an unknown id gives
    // nothing.
    EXPECT_EQ(model().columnReadout(QStringLiteral("gone")), std::nullopt);
}

// The left column is read from and written to its key as the bare group id, byte for byte.
TEST_F(AgyColumnsTest, TheLeftColumnRoundTripsThroughItsKey)
{
    const QString key = QStringLiteral("QM.antigravity.menuBar.left");
    preferences.setString(key, QStringLiteral("claude-and-gpt"));
    EXPECT_EQ(model().menuBarQuota(), Column{QStringLiteral("claude-and-gpt")});
    // An unknown id with a trailing space: it must be stored as given, neither trimmed nor checked
    // against the groups.
    model().setMenuBarQuota(Column{QStringLiteral("gone ")});
    EXPECT_EQ(preferences.string(key), QStringLiteral("gone "));
    model().setMenuBarQuota(Column::automatic());
    EXPECT_EQ(preferences.string(key), QStringLiteral("auto"));
    preferences.setString(key, QStringLiteral("gemini"));
    // A second model on the same preferences shows that the choice is read from the key and not
    // remembered by the first model.
    AntigravityUsageViewModel::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    environment.home = home.path();
    const AntigravityUsageViewModel reread(environment);
    EXPECT_EQ(reread.menuBarQuota(), Column{QStringLiteral("gemini")});
}

TEST_F(AgyColumnsTest, TheTypedColumnsAgreeWithTheRawOnes)
{
    twoGroups(20.0);
    EXPECT_EQ(model().availableQuotaColumns(),
              (QList<Column>{Column{QStringLiteral("gemini")},
                             Column{QStringLiteral("claude-and-gpt")}}));
    EXPECT_EQ(model().leftQuotaColumn(), Column{QStringLiteral("gemini")});
    setRight(QStringLiteral("gemini"));
    // With Gemini on the right, automatic means the group that is left over.
    EXPECT_EQ(model().resolvedColumn(Column::automatic()),
              Column{QStringLiteral("claude-and-gpt")});
    // An unknown id ignores the right column and goes to the fullest group, even though Gemini is
    // already shown there.
    EXPECT_EQ(model().resolvedColumn(Column{QStringLiteral("gone")}),
              Column{QStringLiteral("gemini")});
    ASSERT_TRUE(model().columnReadout(Column{QStringLiteral("claude-and-gpt")}));
    EXPECT_EQ(model().columnReadout(Column{QStringLiteral("claude-and-gpt")})->text,
              QStringLiteral("C: 20%"));
    // Automatic is a choice and not a group, so it has to be resolved before it can be read out.
    EXPECT_EQ(model().columnReadout(Column::automatic()), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::antigravity
