/*
 * Checks the override that hides outdated readings after a spend, and the text and JSON forms of
 * the banked reset records. An override is made from the limits at the moment of use and remembers
 * the reset times of the windows then in use. Applied to a later reading, it shows a covered
 * window as cleared while the service still reports the old one, until it expires. The times are
 * offsets from one fixed instant, so the results do not depend on the real clock.
 */
#include "providers/codex/CodexBankedResets.h"

#include "base/Json.h"
#include "providers/codex/CodexRateLimits.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

const base::Instant kBankedResetsNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Builds a window of 300 minutes and one of 10,080, which is five hours and seven days. Reset
// times are given in seconds from the fixed instant and may be negative; no value leaves the
// window without a reset time.
CodexRateLimits bankedLimits(double shortUsed, std::optional<double> shortResetIn, double longUsed,
                             std::optional<double> longResetIn)
{
    CodexRateLimits limits;
    limits.primary = {shortUsed, 300, std::nullopt};
    limits.secondary = {longUsed, 10080, std::nullopt};
    if (shortResetIn) {
        limits.primary.resetsAt = kBankedResetsNow + *shortResetIn;
    }
    if (longResetIn) {
        limits.secondary.resetsAt = kBankedResetsNow + *longResetIn;
    }
    return limits;
}

// A window is in use if something is used and its reset is still ahead. The first case fails on
// use. The second has 50 and 30 used, but one reset passed a second ago and the other falls
// exactly now, which also counts as over.
TEST(CodexBankedResetOverrideTest, NothingInUseGivesNoOverride)
{
    EXPECT_FALSE(CodexBankedResetOverride::afterConsume(bankedLimits(0, 7200, 0, 86400),
                                                        kBankedResetsNow, 600));
    EXPECT_FALSE(
        CodexBankedResetOverride::afterConsume(bankedLimits(50, -1, 30, 0), kBankedResetsNow, 600));
}

// Only the short window is in use here, so its reset time is stored as the superseded one and the
// long window's stays unset. The override ends 600 seconds after the use.
TEST(CodexBankedResetOverrideTest, HoldsOnlyTheWindowInUse)
{
    const std::optional<CodexBankedResetOverride> held = CodexBankedResetOverride::afterConsume(
        bankedLimits(80, 7200, 0, 86400), kBankedResetsNow, 600);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->supersededPrimaryReset, kBankedResetsNow + 7200);
    EXPECT_FALSE(held->supersededSecondaryReset);
    EXPECT_EQ(held->expiresAt, kBankedResetsNow + 600);
}

struct ApplyCase {
    const char* name;
    double after;           // seconds after the use
    double shortResetShift; // of the fresh reading's short reset against the superseded one
    bool matched;
    bool cleared;
};

// Reset times up to 120 seconds apart, earlier or later, are taken as the same old window; 121
// seconds later means that the service has moved on. The end of the override is exclusive, so at
// exactly 600 seconds it no longer applies, even to an identical reset time.
const ApplyCase kApplyCases[] = {
    {"SameResetIsCleared", 100, 0, true, true},
    {"NinetySecondsOffIsStillTheOldWindow", 100, 90, true, true},
    {"OneHundredTwentyIsStillOld", 100, -120, true, true},
    {"MovedOnIsShownAsItIs", 100, 121, false, false},
    {"AtExpiryIsShownAsItIs", 600, 0, false, false},
};

class CodexOverrideApplyTest : public ::quillmere::testing::TableTest<ApplyCase> {};

TABLE_TEST_P(CodexOverrideApplyTest, ClearsOnlyWhileTheServiceLagsBehind)
{
    const ApplyCase& c = GetParam();
    const CodexBankedResetOverride held = *CodexBankedResetOverride::afterConsume(
        bankedLimits(80, 7200, 0, 86400), kBankedResetsNow, 600);
    const base::Instant later = kBankedResetsNow + c.after;
    // The long window now has 10 used, though it was unused when the override was made. It has to
    // come through unchanged in each row.
    const CodexRateLimits fresh = bankedLimits(80, 7200 + c.shortResetShift, 10, 86400);
    const auto [shown, matched] = held.applying(fresh, later);
    EXPECT_EQ(matched, c.matched);
    if (c.cleared) {
        // The new five hours count from the time of the reading, not from the use. With a reading
        // after 100 seconds, the reset shown is the fixed instant + 18,100.
        EXPECT_EQ(shown.primary, (CodexRateLimitWindow{0, 300, later + 18000}));
    } else {
        EXPECT_EQ(shown.primary, fresh.primary);
    }
    EXPECT_EQ(shown.secondary, fresh.secondary); // never covered
}

INSTANTIATE_TABLE(Cases, CodexOverrideApplyTest, kApplyCases,
                  [](const auto& c) { return std::string(c.param.name); });

// A reading with no reset time cannot contradict the superseded one, so it counts as the old
// window. The window shown gets no reset time either, rather than one worked out from its length.
TEST(CodexBankedResetOverrideTest, AWindowWithoutResetStillMatches)
{
    const CodexBankedResetOverride held = *CodexBankedResetOverride::afterConsume(
        bankedLimits(80, 7200, 0, 86400), kBankedResetsNow, 600);
    const auto [shown, matched] =
        held.applying(bankedLimits(0, std::nullopt, 0, 86400), kBankedResetsNow + 5);
    EXPECT_TRUE(matched);
    EXPECT_EQ(shown.primary, (CodexRateLimitWindow{0, 300, std::nullopt}));
}

struct OutcomeCase {
    const char* raw;
    std::optional<CodexBankedResetConsumeOutcome> outcome;
};

// Matching respects case, and neither an unknown nor an empty text falls back to a default
// outcome.
TEST(CodexConsumeOutcomeTest, MatchesRawTextsExactly)
{
    const OutcomeCase cases[] = {
        {"reset", CodexBankedResetConsumeOutcome::Reset},
        {"nothing_to_reset", CodexBankedResetConsumeOutcome::NothingToReset},
        {"no_credit", CodexBankedResetConsumeOutcome::NoReset},
        {"already_redeemed", CodexBankedResetConsumeOutcome::AlreadyRedeemed},
        {"No_Credit", std::nullopt},
        {"", std::nullopt},
    };
    for (const OutcomeCase& c : cases) {
        EXPECT_EQ(codexBankedResetConsumeOutcomeFromRaw(QString::fromUtf8(c.raw)), c.outcome)
            << c.raw;
    }
    // The stored text does not follow the enumerator's name: NoReset is written as no_credit. The
    // reverse direction is checked here because the two must agree.
    EXPECT_EQ(toRaw(CodexBankedResetConsumeOutcome::NoReset), QStringLiteral("no_credit"));
}

TEST(CodexBankedResetRecordsTest, RoundTripThroughJson)
{
    CodexBankedResetInventory inventory;
    inventory.availableCount = 2;
    // The half second must survive the JSON form, and so must the field that is not set.
    inventory.resets = {{QStringLiteral("r"), QStringLiteral("t"), QStringLiteral("available"),
                         kBankedResetsNow, kBankedResetsNow + 5.5, std::nullopt,
                         QStringLiteral("d")}};
    EXPECT_EQ(CodexBankedResetInventory::fromJson(inventory.toJson()), inventory);
    const CodexBankedResetHistoryEvent event{QStringLiteral("e"), CodexBankedResetHistoryKind::Used,
                                             kBankedResetsNow};
    EXPECT_EQ(CodexBankedResetHistoryEvent::fromJson(event.toJson()), event);
    CodexGlobalResetAnnouncement announcement{
        QStringLiteral("g"), kBankedResetsNow, QStringLiteral("T"),
        QUrl(QStringLiteral("https://example.com/a")), QStringLiteral("announcement")};
    EXPECT_EQ(CodexGlobalResetAnnouncement::fromJson(announcement.toJson()), announcement);
    // An absent link must come back as absent, not as an empty URL.
    announcement.sourceURL.reset();
    EXPECT_EQ(CodexGlobalResetAnnouncement::fromJson(announcement.toJson()), announcement);
}

struct RecordJsonCase {
    const char* name;
    const char* json;
};

// Parsing is strict: a required part that is missing gives no record at all, not one filled with
// defaults.
TEST(CodexBankedResetRecordsTest, RefuseMissingOrUnknownParts)
{
    // In the second text the list is there but its one reset has nothing except an id. One bad
    // reset is enough to refuse the whole inventory.
    const RecordJsonCase inventories[] = {
        {"NoResets", R"({"availableCount":1})"},
        {"BadReset", R"({"availableCount":1,"resets":[{"id":"a"}]})"},
    };
    for (const RecordJsonCase& c : inventories) {
        EXPECT_FALSE(CodexBankedResetInventory::fromJson(*base::json::parseObject(c.json)))
            << c.name;
    }
    EXPECT_FALSE(CodexBankedResetHistoryEvent::fromJson(
        *base::json::parseObject(R"({"id":"a","kind":"Granted","occurredAt":1})")));
    // Differs from the refused record only in the lower-case kind, which shows that the capital
    // letter was the reason.
    EXPECT_TRUE(CodexBankedResetHistoryEvent::fromJson(
        *base::json::parseObject(R"({"id":"a","kind":"granted","occurredAt":1})")));
}

} // namespace
} // namespace quillmere::providers::codex
