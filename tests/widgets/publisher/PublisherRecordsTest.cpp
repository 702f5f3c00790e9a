/*
 * Pins down the functions that shape a widget tool record: account slugs, signature lines, brand
 * colours, usage windows and the record of an extra Claude account. Slugs and signature lines are
 * checked through tables that run one named test per row, while colours and windows use small
 * inputs built by hand. Only the last test needs a model; it calls toolSnapshots() directly,
 * without a publisher pass.
 */
#include "PublisherFixture.h"
#include "accounts/AccountFolderName.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageSnapshot.h"
#include "core/UsageHistory.h"
#include "providers/claude/ClaudeWidgetFacts.h"
#include "providers/claude/limits/UsageLimits.h"
#include "support/TableTest.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/ToolRecords.h"
#include "widgets/publisher/UsageWindows.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;
using providers::claude::claudeWindows;

// The returned text becomes part of the test's name, so each row's name must be unique in its
// table and use only characters GoogleTest accepts there.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.name);
}

// --- Account folder names --------------------------------------------------------------------

struct SlugCase {
    const char* name;
    const char* folder;
    const char* slug;
};

// Dots go from both ends of the last path component only: "/home/ada/..claude.." gives
// "..claude.." and then "claude". A trailing slash does not count as an empty component, and a
// name made only of dots leaves an empty slug.
const SlugCase kSlugCases[] = {
    {"LeadingDot", "/home/ada/.claude-work", "claude-work"},
    {"DotsBothEnds", "/home/ada/..claude..", "claude"},
    {"NoDots", "/srv/work", "work"},
    {"TrailingSlash", "/home/ada/.codex/", "codex"},
    {"OnlyDots", "/home/ada/...", ""},
};

class AccountFolderNameTest : public ::quillmere::testing::TableTest<SlugCase> {};

TABLE_TEST_P(AccountFolderNameTest, TrimsTheDotsOfTheLastComponent)
{
    EXPECT_EQ(accounts::accountFolderName(QString::fromUtf8(GetParam().folder)),
              QString::fromUtf8(GetParam().slug));
}

INSTANTIATE_TABLE(Cases, AccountFolderNameTest, kSlugCases, caseName<SlugCase>);

// --- Signature lines -------------------------------------------------------------------------

struct LineCase {
    const char* name;
    const char* tool;
    // Unset for a tool's main record; otherwise it follows the tool after a colon, as in
    // "cursor:a1".
    std::optional<QString> slug;
    bool connected;
    qint64 danger;
    double percent;
    // Unset counts as true: the first row leaves it out and its line still ends in 1.
    std::optional<bool> quota;
    const char* line;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// A line reads tool, optional slug, then connected, danger level, percentage in tens and quota
// flag. 57 percent is 5.7 tens and gives 6, 45 gives 4.5 and rounds up to 5, and 44.9 gives 4.
// Values that are not finite become 0 in that place, while the danger level beside them is kept.
const LineCase kLineCases[] = {
    {"ConnectedMainRecord", "claude", std::nullopt, true, 2, 57.0, std::nullopt, "claude=1:2:6:1"},
    {"DisconnectedAccount", "cursor", QStringLiteral("a1"), false, 0, 4.0, false,
     "cursor:a1=0:0:0:0"},
    {"HalfRoundsAway", "kimi", std::nullopt, true, 1, 45.0, true, "kimi=1:1:5:1"},
    {"JustBelowHalf", "kimi", std::nullopt, true, 1, 44.9, true, "kimi=1:1:4:1"},
    {"NotANumberCountsAsZero", "zai", std::nullopt, true, 1, kNaN, true, "zai=1:1:0:1"},
    {"InfinityCountsAsZero", "zai", std::nullopt, true, 3, kInfinity, true, "zai=1:3:0:1"},
};

class SignatureLineTest : public ::quillmere::testing::TableTest<LineCase> {};

TABLE_TEST_P(SignatureLineTest, WritesTheRecordsLine)
{
    const LineCase& c = GetParam();
    WidgetToolSnapshot record;
    record.toolID = QString::fromUtf8(c.tool);
    record.accountSlug = c.slug;
    record.isConnected = c.connected;
    record.dangerLevel = c.danger;
    record.usagePercent = c.percent;
    record.hasQuotaHeadline = c.quota;
    EXPECT_EQ(signatureLine(record), QString::fromUtf8(c.line));
}

INSTANTIATE_TABLE(Cases, SignatureLineTest, kLineCases, caseName<LineCase>);

// --- Brand colours ---------------------------------------------------------------------------

TEST(BrandColorTest, MatchesExactIdentifiersOnly)
{
    EXPECT_EQ(brandColorHex(QStringLiteral("claude")), QStringLiteral("D97757"));
    // 6B7280 is the answer for an identifier without a colour of its own. Case matters, and
    // "hyperdrive" does not fall back on its prefix "hyper".
    EXPECT_EQ(brandColorHex(QStringLiteral("Claude")), QStringLiteral("6B7280"));
    EXPECT_EQ(brandColorHex(QStringLiteral("hyper")), QStringLiteral("FF60FF"));
    EXPECT_EQ(brandColorHex(QStringLiteral("hyperdrive")), QStringLiteral("6B7280"));
    EXPECT_EQ(brandColorHex(QStringLiteral("openaiapi")), QStringLiteral("AB68FF"));
}

// --- Meters and windows ----------------------------------------------------------------------

core::ProviderMeter meter(const char* id, core::ProviderMeter::Kind kind, double used)
{
    core::ProviderMeter result;
    result.id = QString::fromUtf8(id);
    // The id doubles as the label, since these tests tell windows apart by id.
    result.label = QString::fromUtf8(id);
    result.kind = kind;
    result.used = used;
    return result;
}

TEST(SnapshotWindowsTest, PutsTheHeadFirstAndKeepsThree)
{
    core::ProviderUsageSnapshot snapshot;
    for (const char* id : {"a", "b", "c", "head", "e"}) {
        snapshot.meters.append(meter(id, core::ProviderMeter::Kind::Percent, 10));
    }
    // The head is fourth of five, so it must move to the front before the list is cut to three.
    // The others keep their order, which leaves head, a and b and drops c and e.
    snapshot.menuBarMeterID = QStringLiteral("head");
    const UsageWindowList windows = snapshotWindows(snapshot, false);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 3);
    EXPECT_EQ(windows->at(0).id, QStringLiteral("head"));
    EXPECT_EQ(windows->at(1).id, QStringLiteral("a"));
    EXPECT_EQ(windows->at(2).id, QStringLiteral("b"));
}

TEST(SnapshotWindowsTest, SameAccountOnlyKeepsTheHeadsAccount)
{
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {meter("a.weekly", core::ProviderMeter::Kind::Percent, 10),
                       meter("b.weekly", core::ProviderMeter::Kind::Percent, 20)};
    snapshot.menuBarMeterID = QStringLiteral("b.weekly");
    // The two meters differ only in id and use, so the part before the dot is what tells the
    // accounts apart. With "b.weekly" as head, "a.weekly" is dropped.
    EXPECT_EQ(snapshotWindows(snapshot, true)->size(), 1);
    EXPECT_EQ(snapshotWindows(snapshot, false)->size(), 2);
    snapshot.menuBarMeterID = std::nullopt;
    snapshot.meters = {meter("money", core::ProviderMeter::Kind::Dollars, 3)};
    // A dollar meter makes no window, and a result without windows is nullopt rather than an empty
    // list.
    EXPECT_EQ(snapshotWindows(snapshot, false), std::nullopt);
}

TEST(AlignFirstWindowTest, TakesTheHeadlineWithinTwoAndAHalfPoints)
{
    const UsageWindowList windows =
        QList<WidgetUsageWindow>{{QStringLiteral("s"), QStringLiteral("5h"), 41.0, {}, {}}};
    // 42.9 is 1.9 points from 41 and replaces it. 43.5 is exactly 2.5 away and does not, so the
    // bound is exclusive.
    EXPECT_EQ(alignFirstWindow(windows, 42.9)->first().usedPercent, 42.9);
    EXPECT_EQ(alignFirstWindow(windows, 43.5)->first().usedPercent, 41.0);
    EXPECT_EQ(alignFirstWindow(std::nullopt, 10), std::nullopt);
}

TEST(ClaudeWindowsTest, AWeeklyWindowPastItsResetReadsZero)
{
    // One second before kStart, so the 40 percent below belongs to a week that has already ended.
    const QString reset =
        QDateTime::fromSecsSinceEpoch(1'800'000'000 - 1, Qt::UTC).toString(Qt::ISODate);
    const auto limits = providers::claude::UsageLimits::decode(
        QStringLiteral(R"({"seven_day":{"utilization":40,"resets_at":"%1"}})").arg(reset).toUtf8());
    ASSERT_TRUE(limits);
    const UsageWindowList windows = claudeWindows(limits, 0, kStart);
    ASSERT_TRUE(windows);
    // Only the window present in the JSON gets an entry. Its length is seven days, or 604800 s.
    ASSERT_EQ(windows->size(), 1);
    EXPECT_EQ(windows->first().id, QStringLiteral("weekly"));
    EXPECT_EQ(windows->first().usedPercent, 0.0);
    EXPECT_EQ(windows->first().durationSeconds, 604800.0);
}

TEST(ClaudeWindowsTest, LimitsWithoutWindowsGiveNoList)
{
    // An empty object decodes to limits that hold no windows, which is a different input from
    // having no limits; both give nullopt.
    const auto limits = providers::claude::UsageLimits::decode("{}");
    ASSERT_TRUE(limits);
    EXPECT_EQ(claudeWindows(limits, 0, kStart), std::nullopt);
    EXPECT_EQ(claudeWindows(std::nullopt, 0, kStart), std::nullopt);
}

TEST_F(PublisherFixture, AnExtraClaudeAccountGetsItsRecordAndDashboardKey)
{
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    // Set before the first model() call, as are the folder and the enabled tools, so the accounts
    // are built with the primary Claude folder already left out.
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    storeTools(QStringLiteral("QM.enabledTools"), {QStringLiteral("claude")});
    model().rebuildAccounts();
    const QList<WidgetToolSnapshot> records = toolSnapshots(PublishContext{model(), kStart});
    // Guards last() and first(), which need a list with at least one record.
    ASSERT_FALSE(records.isEmpty());
    const WidgetToolSnapshot& extra = records.last();
    EXPECT_EQ(extra.id(), QStringLiteral("claude:claude-work"));
    // The extra account is labelled 2 even though the primary one is left out.
    EXPECT_EQ(extra.compactLabel, QStringLiteral("CL2"));
    // The account has no reading yet, so its record carries resting values: a dash for text, rank
    // 0, no forecast, and a rate that counts as under the limit.
    EXPECT_FALSE(extra.isConnected);
    EXPECT_EQ(extra.menuBarText, QStringLiteral("\u2014"));
    EXPECT_TRUE(extra.isUnderRate);
    EXPECT_EQ(extra.rankPercent, 0.0);
    EXPECT_EQ(extra.forecastLabel, std::nullopt);
    // No primary Claude folder: no main Claude record.
    EXPECT_NE(records.first().toolID, QStringLiteral("claude"));
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
