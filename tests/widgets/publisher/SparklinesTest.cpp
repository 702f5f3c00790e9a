/*
 * Checks four steps on the way from usage readings to a widget payload: thinning a history into
 * points, choosing the series that leads, building the reload signature and listing the enabled
 * keys. The first two run from tables, one row per test, and need no model. The signature tests
 * change one payload built by a shared helper and compare the resulting strings, so a difference
 * comes from the change alone. The last tests pair hand-made records with a real model, which
 * supplies only the enabled tools.
 */
#include "widgets/publisher/Sparklines.h"

#include "PublisherFixture.h"
#include "core/UsageHistory.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/publisher/PublishContext.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::UsageSnapshot;

// --- Thinning a history ---------------------------------------------------------------------

struct ThinningCase {
    // Ends up in the test's name, so within a table it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    qsizetype snapshots;
    qsizetype points;
    qsizetype lastPosition; // of the last point kept; -1 without points
};

// The stride is n / 120 from 120 snapshots on; the last point is the last multiple of it.
const ThinningCase kThinningCases[] = {
    {"Empty", 0, 0, -1},
    {"One", 1, 1, 0},
    {"HundredKeepsAll", 100, 100, 99},
    {"HundredNineteenKeepsAll", 119, 119, 118},
    {"HundredTwentyStrideOne", 120, 120, 119},
    {"TwoThirtyNineKeepsAll", 239, 239, 238},
    {"TwoFortyStrideTwo", 240, 120, 238},
    {"TwoFortyOneStrideTwoKeepsTheNewest", 241, 121, 240},
    {"ThousandStrideEight", 1000, 125, 992},
};

class SparklineThinningTest : public ::quillmere::testing::TableTest<ThinningCase> {};

// From 120 snapshots on, the count is n divided by the stride, rounded up: 241 / 120 gives stride
// 2 and positions 0, 2 to 240, so 121 points. 1000 / 120 gives stride 8 and ends at 992, so 125
// points and the newest seven snapshots are left out. Below 120 the integer quotient would be 0,
// yet each snapshot is kept.
TABLE_TEST_P(SparklineThinningTest, KeepsEveryStrideFromTheFirst)
{
    const ThinningCase& c = GetParam();
    QList<UsageSnapshot> snapshots;
    for (qsizetype i = 0; i < c.snapshots; ++i) {
        // The value equals the position and the time is ten seconds per position, so a kept point
        // tells which snapshot it came from.
        snapshots.append({kStart + double(i) * 10.0, double(i)});
    }
    const QList<SparklinePoint> points = sparklinePoints(snapshots);
    ASSERT_EQ(points.size(), c.points);
    // An empty result has no first or last point to look at; the size check above has already
    // settled that row.
    if (c.lastPosition >= 0) {
        EXPECT_EQ(points.first(), (SparklinePoint{kStart, 0.0}));
        EXPECT_EQ(points.last(),
                  (SparklinePoint{kStart + double(c.lastPosition) * 10.0, double(c.lastPosition)}));
    }
}

INSTANTIATE_TABLE(Cases, SparklineThinningTest, kThinningCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- The primary series ---------------------------------------------------------------------

struct PrimaryCase {
    const char* name;
    // These keys get one point each, which is enough for a series to count as filled.
    QList<QString> filled; // keys with points
    QList<QString> empty;  // keys with an empty series
    QList<QString> enabled;
    // No value means that no series may lead.
    std::optional<QString> expected;
};

// Rows with a preferred tool also hold a key that would win by another rule: "abc" sorts before
// "copilot" and still loses to it. "codex:work" earns no preference from its prefix and wins over
// "zai" only because it sorts first.
const PrimaryCase kPrimaryCases[] = {
    {"SmallestKeyWithoutAPreferredTool",
     {QStringLiteral("zai"), QStringLiteral("kimi")},
     {},
     {QStringLiteral("zai"), QStringLiteral("kimi")},
     QStringLiteral("kimi")},
    {"AnExtraCodexAccountIsNotCodex",
     {QStringLiteral("zai"), QStringLiteral("codex:work")},
     {},
     {QStringLiteral("zai"), QStringLiteral("codex:work")},
     QStringLiteral("codex:work")},
    {"CodexItselfWins",
     {QStringLiteral("zai"), QStringLiteral("codex:work"), QStringLiteral("codex")},
     {},
     {QStringLiteral("zai"), QStringLiteral("codex:work"), QStringLiteral("codex")},
     QStringLiteral("codex")},
    {"ClaudeBeforeCodex",
     {QStringLiteral("codex"), QStringLiteral("claude")},
     {},
     {QStringLiteral("codex"), QStringLiteral("claude")},
     QStringLiteral("claude")},
    {"CopilotBeforeGemini",
     {QStringLiteral("gemini"), QStringLiteral("copilot"), QStringLiteral("abc")},
     {},
     {QStringLiteral("gemini"), QStringLiteral("copilot"), QStringLiteral("abc")},
     QStringLiteral("copilot")},
    {"AnEmptySeriesNeverLeads",
     {QStringLiteral("zai")},
     {QStringLiteral("claude")},
     {QStringLiteral("claude"), QStringLiteral("zai")},
     QStringLiteral("zai")},
    {"ADisabledSeriesNeverLeads",
     {QStringLiteral("claude"), QStringLiteral("zai")},
     {},
     {QStringLiteral("zai")},
     QStringLiteral("zai")},
    {"NoCandidateNoSeries", {QStringLiteral("claude")}, {QStringLiteral("zai")}, {}, std::nullopt},
};

class PrimarySparklineChoiceTest : public ::quillmere::testing::TableTest<PrimaryCase> {};

TABLE_TEST_P(PrimarySparklineChoiceTest, PrefersTheFiveOwnToolsThenTheSmallestKey)
{
    const PrimaryCase& c = GetParam();
    Sparklines series;
    for (const QString& key : c.filled) {
        series.insert(key, {SparklinePoint{kStart, 1.0}});
    }
    // The key is present with no points, which is a different state from a missing key and must be
    // passed over all the same.
    for (const QString& key : c.empty) {
        series.insert(key, {});
    }
    EXPECT_EQ(primarySparklineToolID(series, c.enabled), c.expected);
}

INSTANTIATE_TABLE(Cases, PrimarySparklineChoiceTest, kPrimaryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Reload signature -----------------------------------------------------------------------

WidgetToolSnapshot signatureRecord(const char* tool, std::optional<QString> slug, bool connected,
                                   qint64 danger, double percent, std::optional<bool> quotaHeadline)
{
    // A record with a slug is known by tool and slug together, so "cursor" with "a1" becomes
    // "cursor:a1" in the ids below; without one the tool's name stands alone.
    WidgetToolSnapshot record;
    record.toolID = QString::fromLatin1(tool);
    record.accountSlug = std::move(slug);
    record.isConnected = connected;
    record.dangerLevel = danger;
    record.usagePercent = percent;
    record.hasQuotaHeadline = quotaHeadline;
    return record;
}

WidgetPayload signaturePayload()
{
    // Records and enabled ids are both listed from cursor down to claude, against the alphabet, so
    // a signature that kept the given order would not match the sorted one.
    WidgetPayload payload;
    payload.tools = {
        signatureRecord("cursor", QStringLiteral("a1"), false, 0, 4.0, false),
        signatureRecord("codex", QStringLiteral("codex-work"), true, 1, 45.0, std::nullopt),
        signatureRecord("claude", std::nullopt, true, 2, 57.0, std::nullopt),
    };
    payload.enabledToolIDs = {QStringLiteral("cursor:a1"), QStringLiteral("codex:codex-work"),
                              QStringLiteral("claude")};
    payload.sparklines.insert(QStringLiteral("zai"), {SparklinePoint{kStart, 3.0}});
    // A series without points still puts its key into the signature, since the signature names
    // series and not their contents.
    payload.sparklines.insert(QStringLiteral("codex:codex-work"), {});
    return payload;
}

TEST(ReloadSignatureTest, AnEmptyPayloadKeepsItsFourPrefixes)
{
    // The prefixes stay even with nothing behind them, and a default payload counts as showing
    // used figures.
    EXPECT_EQ(reloadSignature(WidgetPayload{}), QStringLiteral("used;en:;spark:;t:"));
}

TEST(ReloadSignatureTest, SortsIdsSeriesKeysAndRecords)
{
    // Each record reads as id=connected:danger:tens of percent:quota headline. Claude gives
    // 1:2:6:1, where the last 1 comes from a headline flag that was not set; only an explicit
    // false, as on the cursor record, gives 0.
    WidgetPayload payload = signaturePayload();
    payload.showRemaining = true;
    // 45 / 10 = 4.5 rounds away from zero to 5; 57 gives 6, 4 gives 0.
    EXPECT_EQ(reloadSignature(payload),
              QStringLiteral("rem;en:claude,codex:codex-work,cursor:a1;spark:codex:codex-work,zai;"
                             "t:claude=1:2:6:1|codex:codex-work=1:1:5:1|cursor:a1=0:0:0:0"));
}

TEST(ReloadSignatureTest, PointsTimeAndDashboardsLeaveItAlone)
{
    const QString before = reloadSignature(signaturePayload());
    // Everything changed here moves with ordinary readings or is read from the payload when it is
    // drawn, so the signature has to ignore it. The new point goes to a series that already
    // exists; a new key would change the text.
    WidgetPayload moved = signaturePayload();
    moved.updatedAt = kStart + 600.0;
    moved.sparklines[QStringLiteral("zai")].append(SparklinePoint{kStart + 60.0, 9.0});
    moved.primarySparklineToolID = QStringLiteral("zai");
    moved.dashboards.insert(QStringLiteral("claude"), WidgetDashboard{});
    // 57 to 64 stays in the band that rounds to 6.
    moved.tools[2].usagePercent = 64.0;
    EXPECT_EQ(reloadSignature(moved), before);

    WidgetPayload added = signaturePayload();
    // A new record counts even when it is unconnected and at zero, because its id joins the list.
    added.tools.append(signatureRecord("codex", QStringLiteral("codex-home"), false, 0, 0.0, {}));
    EXPECT_NE(reloadSignature(added), before);
}

// --- Enabled ids ----------------------------------------------------------------------------

class EnabledToolIDsTest : public PublisherFixture {};

TEST_F(EnabledToolIDsTest, KeysOfEnabledRecordsInRecordOrderExtraAccountsIncluded)
{
    // The enabled tools are tool ids without accounts, so enabling Codex also lets
    // "codex:codex-work" through, while both Claude records drop out.
    model().setEnabledToolIDs({core::ToolID::Codex, core::ToolID::Cursor, core::ToolID::Kimi});
    const QList<WidgetToolSnapshot> tools = {
        signatureRecord("claude", std::nullopt, true, 1, 10.0, {}),
        signatureRecord("codex", std::nullopt, true, 1, 10.0, {}),
        signatureRecord("claude", QStringLiteral("claude-work"), true, 1, 10.0, {}),
        signatureRecord("cursor", QStringLiteral("a1"), false, 1, 0.0, {}),
        signatureRecord("codex", QStringLiteral("codex-work"), true, 1, 10.0, {}),
        signatureRecord("kimi", std::nullopt, false, 0, 0.0, {}),
        signatureRecord("copilot", std::nullopt, true, 1, 10.0, {}),
        // Nothing is de-duplicated.
        signatureRecord("codex", std::nullopt, true, 1, 10.0, {}),
    };
    const PublishContext context{model(), kStart};
    // Kimi is listed although its record is unconnected: being enabled decides, not having a
    // reading. Cursor comes before Kimi because its record does.
    EXPECT_EQ(enabledToolIDs(context, tools),
              (QList<QString>{QStringLiteral("codex"), QStringLiteral("cursor:a1"),
                              QStringLiteral("codex:codex-work"), QStringLiteral("kimi"),
                              QStringLiteral("codex")}));
}

TEST_F(EnabledToolIDsTest, NothingEnabledNothingListed)
{
    model().setEnabledToolIDs({});
    const PublishContext context{model(), kStart};
    EXPECT_TRUE(
        enabledToolIDs(context, {signatureRecord("claude", std::nullopt, true, 1, 10.0, {})})
            .isEmpty());
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
