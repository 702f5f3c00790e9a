/*
 * Checks how usage records become accounts and how their limits, pace and resets are written as
 * JSON. Payload records pass through accounts() or Account::fromSnapshot(), and the resulting
 * accounts and windows go on to the filter, the reset search and the writers. One fixed current
 * time is handed to the calls that need it, so dates and countdowns can be compared exactly. The
 * JSON is compared as whole text with its members in name order, so a new member or a changed
 * order breaks the expected strings.
 */
#include "agents/AgentLimits.h"

#include "base/JsonTextWriter.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetPayload.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::agents {
namespace {

using Window = AgentLimits::Window;
using Tool = AgentLimits::Tool;

// This is 2027-01-15T08:00:00Z, and the expected dates below are counted from it: 100 s later is
// 08:01:40.
const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000.0);

// The record starts out connected, since accounts() drops records that are not. The display name
// is read as UTF-8 because some names hold a middle dot, which Latin-1 decoding would garble.
widgets::WidgetToolSnapshot snapshot(const char* toolID, std::optional<QString> slug,
                                     const char* displayName, const char* compactLabel)
{
    widgets::WidgetToolSnapshot tool;
    tool.toolID = QString::fromLatin1(toolID);
    tool.accountSlug = std::move(slug);
    tool.displayName = QString::fromUtf8(displayName);
    tool.compactLabel = QString::fromLatin1(compactLabel);
    tool.isConnected = true;
    return tool;
}

// What `write` writes, as compact text.
template <typename Write>
QByteArray text(Write write)
{
    base::json::JsonTextWriter writer;
    write(writer);
    return writer.take();
}

QByteArray percentText(double percent)
{
    return text([percent](auto& writer) { writer.number(AgentLimits::percentValue(percent)); });
}

QByteArray windowText(Tool tool, const Window& window)
{
    return text([&](auto& writer) { AgentLimits::writeWindow(writer, tool, window, kNow); });
}

TEST(AgentLimitsTest, AnswersOnlyConnectedEnabledRecords)
{
    widgets::WidgetPayload payload;
    payload.tools = {snapshot("claude", std::nullopt, "Claude", "CL1"),
                     snapshot("codex", QStringLiteral("work"), "Codex · Work", "CO1"),
                     snapshot("codex", QStringLiteral("home"), "Codex · Home", "CO2"),
                     snapshot("cursor", std::nullopt, "Cursor", "CU1")};
    payload.tools[3].isConnected = false;
    // A record with a slug is enabled as tool:slug, one without by its tool ID alone. codex:home
    // is dropped because it is not listed, and cursor because it is not connected, although it is
    // listed.
    payload.enabledToolIDs = {QStringLiteral("claude"), QStringLiteral("codex:work"),
                              QStringLiteral("cursor")};
    QStringList ids;
    for (const AgentLimits::Account& account : AgentLimits::accounts(payload)) {
        ids.append(account.id);
    }
    EXPECT_EQ(ids, (QStringList{"claude", "codex:work"}));

    // An empty list turns this filter off instead of hiding everything. Three of the four records
    // come back, since cursor is still disconnected.
    payload.enabledToolIDs.clear();
    EXPECT_EQ(AgentLimits::accounts(payload).size(), 3);
}

TEST(AgentLimitsTest, AccountNamesComeFromTheDisplayName)
{
    // The provider name is the part of the display name before the dot, and the compact label CL2
    // becomes the account. Cursor below has neither slug nor dot, and its label CU1 is not
    // reported as an account.
    const AgentLimits::Account work = AgentLimits::Account::fromSnapshot(
        snapshot("claude", QStringLiteral("work"), "Claude · Work", "CL2"));
    EXPECT_EQ(work.id, QStringLiteral("claude:work"));
    EXPECT_EQ(work.providerName, QStringLiteral("Claude"));
    EXPECT_EQ(work.account, QStringLiteral("CL2"));
    EXPECT_EQ(work.name, QStringLiteral("Claude · Work"));

    const AgentLimits::Account cursor =
        AgentLimits::Account::fromSnapshot(snapshot("cursor", std::nullopt, "Cursor", "CU1"));
    EXPECT_EQ(cursor.providerName, QStringLiteral("Cursor"));
    EXPECT_FALSE(cursor.account);
}

struct HeadlineCase {
    const char* name;
    double usagePercent;
    std::optional<bool> hasQuotaHeadline;
    bool withWindow;
    int expectedWindows;
};

// Without windows, a usage of 37 yields one made-up window. An unset hasQuotaHeadline does not
// prevent that, but an explicit false does. Zero usage with no reset date yields none, and a
// window that the record brings itself takes the place of the made-up one.
const HeadlineCase kHeadlineCases[] = {
    {"UsageGivesTheHeadline", 37.0, std::nullopt, false, 1},
    {"NothingUsedNoReset", 0.0, std::nullopt, false, 0},
    {"NoQuotaHeadline", 37.0, false, false, 0},
    {"WindowsWin", 37.0, true, true, 1},
};

class AgentLimitsHeadlineTest : public ::quillmere::testing::TableTest<HeadlineCase> {};

TABLE_TEST_P(AgentLimitsHeadlineTest, HeadlineStandsInForMissingWindows)
{
    const HeadlineCase& c = GetParam();
    widgets::WidgetToolSnapshot tool = snapshot("gemini", std::nullopt, "Gemini", "GE");
    tool.usagePercent = c.usagePercent;
    tool.hasQuotaHeadline = c.hasQuotaHeadline;
    // One meter is in percent and one in dollars, so the final count shows whether the percent
    // meter was kept: two values without a window, one with.
    tool.meters = QList<widgets::WidgetMeter>{
        {QStringLiteral("p"), QStringLiteral("Pro"), QStringLiteral("percent"),
         QStringLiteral("12%"), 12.0, std::nullopt, true, std::nullopt, std::nullopt},
        {QStringLiteral("c"), QStringLiteral("Credits"), QStringLiteral("dollars"),
         QStringLiteral("$3 / $10"), std::nullopt, std::nullopt, false, std::nullopt,
         std::nullopt}};
    if (c.withWindow) {
        tool.windows = QList<widgets::WidgetUsageWindow>{
            {QStringLiteral("weekly"), QStringLiteral("Week"), 5.0, std::nullopt, std::nullopt}};
    }
    const AgentLimits::Account account = AgentLimits::Account::fromSnapshot(tool);
    ASSERT_EQ(account.windows.size(), c.expectedWindows);
    if (c.expectedWindows == 1 && !c.withWindow) {
        EXPECT_EQ(account.windows.first(),
                  (Window{"headline", "Limit", c.usagePercent, std::nullopt, std::nullopt}));
    }
    // Percent meters repeat the windows, so they are left out only when there are windows.
    EXPECT_EQ(account.values.size(), c.expectedWindows == 0 ? 2 : 1);
}

INSTANTIATE_TABLE(Cases, AgentLimitsHeadlineTest, kHeadlineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct FilterCase {
    const char* name;
    std::optional<QString> provider;
    int expected;
};

// The text is trimmed and compared without regard to case, and blank text counts as no filter. It
// may name the provider, the account ID, the compact label or the full display name, but it has to
// match one of them whole: "clau" finds nothing.
const FilterCase kFilterCases[] = {
    {"Absent", std::nullopt, 2},
    {"Blank", QStringLiteral("  \n"), 2},
    {"Provider", QStringLiteral("claude"), 1},
    {"CapitalsAndSpaces", QStringLiteral("  CLAUDE "), 1},
    {"AccountId", QStringLiteral("claude:work"), 1},
    {"AccountLabel", QStringLiteral("cl2"), 1},
    {"FullName", QStringLiteral("claude · work"), 1},
    {"PrefixIsNotEnough", QStringLiteral("clau"), 0},
};

class AgentLimitsFilterTest : public ::quillmere::testing::TableTest<FilterCase> {};

TABLE_TEST_P(AgentLimitsFilterTest, SelectsByWholeText)
{
    const FilterCase& c = GetParam();
    const QList<AgentLimits::Account> accounts{
        AgentLimits::Account::fromSnapshot(
            snapshot("claude", QStringLiteral("work"), "Claude · Work", "CL2")),
        AgentLimits::Account::fromSnapshot(snapshot("cursor", std::nullopt, "Cursor", "CU1"))};
    EXPECT_EQ(AgentLimits::filter(accounts, c.provider).size(), c.expected);
}

INSTANTIATE_TABLE(Cases, AgentLimitsFilterTest, kFilterCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PercentCase {
    const char* name;
    double value;
    const char* text;
};

// Halves round away from zero: 42.25 becomes 42.3 and -3.45 becomes -3.5. A tiny negative must
// come out as 0, not -0, and NaN and infinity become 0 because JSON has no number for them. Near
// 1.5e15 neighbouring doubles lie 0.25 apart, too coarse to hold tenths, so that value is written
// unrounded.
const PercentCase kPercentCases[] = {
    {"HalfRoundsUp", 42.25, "42.3"},
    {"BelowHalf", 42.24, "42.2"},
    {"Whole", 40.0, "40"},
    {"Negative", -3.45, "-3.5"},
    {"TinyNegativeIsZero", -0.04, "0"},
    {"NotANumber", std::nan(""), "0"},
    {"Infinite", INFINITY, "0"},
    {"LargeWithTenths", 5e12 + 0.25, "5000000000000.3"},
    {"LargerWhole", 2e13, "20000000000000"},
    {"TooLargeForTenths", 1.5e15 + 0.5, "1500000000000000.5"},
};

class AgentLimitsPercentTest : public ::quillmere::testing::TableTest<PercentCase> {};

TABLE_TEST_P(AgentLimitsPercentTest, RoundsToOneDecimal)
{
    const PercentCase& c = GetParam();
    EXPECT_EQ(percentText(c.value), QByteArray(c.text));
}

TABLE_TEST_P(AgentLimitsPercentTest, WindowsWriteTheRoundedPercent)
{
    const PercentCase& c = GetParam();
    const QByteArray written =
        windowText(Tool::GetPace, Window{"s", "5h", c.value, std::nullopt, std::nullopt});
    // The closing brace pins the end of the number, so extra digits after the expected ones would
    // fail.
    EXPECT_TRUE(written.endsWith(QByteArray(R"("usedPercent":)") + c.text + "}"))
        << written.constData();
}

INSTANTIATE_TABLE(Cases, AgentLimitsPercentTest, kPercentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DurationCase {
    const char* name;
    double seconds;
    const char* text;
};

// Time is cut, not rounded, so 3,599 s is 59m. From one day on the minutes are dropped: 90,000 s
// is 86,400 + 3,600 and reads 1d 1h. Negative and NaN input gets the shortest text.
const DurationCase kDurationCases[] = {
    {"Negative", -5.0, "under 1m"},
    {"UnderAMinute", 59.9, "under 1m"},
    {"Minutes", 3599.0, "59m"},
    {"Hour", 3600.0, "1h 0m"},
    {"DayAndHour", 90000.0, "1d 1h"},
    {"TwoDays", 172800.0, "2d 0h"},
    {"NotANumber", std::nan(""), "under 1m"},
};

class AgentLimitsDurationTest : public ::quillmere::testing::TableTest<DurationCase> {};

TABLE_TEST_P(AgentLimitsDurationTest, WritesCompactCountdowns)
{
    const DurationCase& c = GetParam();
    EXPECT_EQ(AgentLimits::durationText(c.seconds), QString::fromLatin1(c.text));
}

INSTANTIATE_TABLE(Cases, AgentLimitsDurationTest, kDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PaceCase {
    const char* name;
    double used;
    const char* pace;
    double secondsLeft = 10800.0;
};

// A five-hour window, mostly with 10,800 s left: an even spend would have used 40 % by now.
const PaceCase kPaceCases[] = {
    {"Even", 40.0,
     R"({"deltaPercent":0,"expectedPercent":40,"runsOutBeforeReset":false,"status":"on_track"})"},
    {"FivePointsOverIsOnTrack", 45.0,
     R"({"deltaPercent":5,"expectedPercent":40,"runsOutAt":"2027-01-15T10:26:40Z",)"
     R"("runsOutBeforeReset":true,"runsOutIn":"2h 26m","status":"on_track"})"},
    {"Over", 46.0,
     R"({"deltaPercent":6,"expectedPercent":40,"runsOutAt":"2027-01-15T10:20:52Z",)"
     R"("runsOutBeforeReset":true,"runsOutIn":"2h 20m","status":"over"})"},
    {"FivePointsUnderIsOnTrack", 35.0,
     R"({"deltaPercent":-5,"expectedPercent":40,"runsOutBeforeReset":false,"status":"on_track"})"},
    {"Under", 34.0,
     R"({"deltaPercent":-6,"expectedPercent":40,"runsOutBeforeReset":false,"status":"under"})"},
    {"RunsOutInHalfAnHour", 80.0,
     R"({"deltaPercent":40,"expectedPercent":40,"runsOutAt":"2027-01-15T08:30:00Z",)"
     R"("runsOutBeforeReset":true,"runsOutIn":"30m","status":"over"})"},
    {"LimitReached", 100.0,
     R"({"deltaPercent":60,"expectedPercent":40,"runsOutBeforeReset":true,)"
     R"("status":"limit_reached"})"},
    {"ResetFurtherThanTheLengthExpectsNothingYet", 0.0,
     R"({"deltaPercent":0,"expectedPercent":0,"runsOutBeforeReset":false,"status":"on_track"})",
     19800.0},
};

class AgentLimitsPaceTest : public ::quillmere::testing::TableTest<PaceCase> {};

TABLE_TEST_P(AgentLimitsPaceTest, ComparesWithAnEvenSpend)
{
    const PaceCase& c = GetParam();
    // The window lasts 18,000 s, so with 10,800 s left 7,200 s have passed, or 40 %. At an
    // unchanged rate, 45 % used leaves 55 * 7,200 / 45 = 8,800 s, or 2h 26m, which is before the
    // reset. At 40 % the limit would fall exactly on the reset, which does not count as before.
    // Five points either way are on track, six are not. With 19,800 s left the elapsed time would
    // be negative, so the expected share is held at 0.
    const Window window{"session", "5h", c.used, kNow + c.secondsLeft, 18000.0};
    const std::optional<AgentLimits::Pace> pace = AgentLimits::pace(window, kNow);
    ASSERT_TRUE(pace);
    EXPECT_EQ(text([&](auto& writer) { AgentLimits::writePace(writer, *pace, kNow); }),
              QByteArray(c.pace));
}

INSTANTIATE_TABLE(Cases, AgentLimitsPaceTest, kPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AgentLimitsTest, PaceNeedsALengthAndAFutureReset)
{
    // Without a length an even spend cannot be worked out. GetPace reports that as the status
    // unknown, while GetLimits leaves the member out.
    const Window noLength{"weekly", "Week", 50.0, kNow + 100.0, std::nullopt};
    EXPECT_FALSE(AgentLimits::pace(noLength, kNow));
    EXPECT_EQ(windowText(Tool::GetPace, noLength),
              R"({"id":"weekly","label":"Week","pace":{"status":"unknown"},)"
              R"("resetsAt":"2027-01-15T08:01:40Z","resetsIn":"1m","resetsInSeconds":100,)"
              R"("usedPercent":50})");
    EXPECT_FALSE(windowText(Tool::GetLimits, noLength).contains("\"pace\""));
    // Here the length is known, but the reset lies 3 s back, and that alone rules out a pace.
    const Window passed{"session", "5h", 50.0, kNow - 3.0, 18000.0};
    EXPECT_FALSE(AgentLimits::pace(passed, kNow));
}

TEST(AgentLimitsTest, WindowMembersByTool)
{
    // The 104.2 % is written as it is, but the remaining share stops at 0 instead of going to
    // -4.2. The reset has passed, so the countdown is held at 0 and resetSinceReading is added.
    // The fraction of the length is dropped. TimeToReset writes neither the remaining share nor
    // the length.
    const Window window{"weekly", "Week", 104.2, kNow - 3.0, 604800.4};
    EXPECT_EQ(windowText(Tool::GetLimits, window),
              R"({"id":"weekly","label":"Week","remainingPercent":0,)"
              R"("resetSinceReading":true,"resetsAt":"2027-01-15T07:59:57Z","resetsIn":"now",)"
              R"("resetsInSeconds":0,"usedPercent":104.2,"windowSeconds":604800})");
    EXPECT_EQ(windowText(Tool::TimeToReset, window),
              R"({"id":"weekly","label":"Week","resetSinceReading":true,)"
              R"("resetsAt":"2027-01-15T07:59:57Z","resetsIn":"now","resetsInSeconds":0,)"
              R"("usedPercent":104.2})");
    const Window soon{"session", "5h", 10.0, kNow + 59.9, std::nullopt};
    EXPECT_EQ(text([&](auto& writer) {
                  // writeResetMembers writes bare members, so the caller has to open and close the
                  // object. The 59.9 s are cut to 59 in both the date and the count, which keeps
                  // the two in step.
                  writer.beginObject();
                  AgentLimits::writeResetMembers(writer, soon, kNow);
                  writer.endObject();
              }),
              R"({"resetsAt":"2027-01-15T08:00:59Z","resetsIn":"under 1m","resetsInSeconds":59})");
}

struct StaleCase {
    const char* name;
    double age;
    const char* expected;
};

// An age of exactly 600 s is still fresh, and 601 s is stale. The note cuts that age to 10m. A
// payload dated 30 s ahead has its age held at 0 but keeps its own date.
const StaleCase kStaleCases[] = {
    {"TenMinutes", 600.0,
     R"({"accounts":[],"ageSeconds":600,"source":"src","stale":false,)"
     R"("updatedAt":"2027-01-15T07:50:00Z"})"},
    {"TenMinutesAndASecond", 601.0,
     R"({"accounts":[],"ageSeconds":601,"note":"Quillmere has not refreshed for 10m. Open )"
     R"(Quillmere to update these numbers.","source":"src","stale":true,)"
     R"("updatedAt":"2027-01-15T07:49:59Z"})"},
    {"FromTheFuture", -30.0,
     R"({"accounts":[],"ageSeconds":0,"source":"src","stale":false,)"
     R"("updatedAt":"2027-01-15T08:00:30Z"})"},
};

class AgentLimitsStaleTest : public ::quillmere::testing::TableTest<StaleCase> {};

TABLE_TEST_P(AgentLimitsStaleTest, SaysWhenThePayloadIsOld)
{
    const StaleCase& c = GetParam();
    EXPECT_EQ(text([&](auto& writer) {
                  AgentLimits::writeResult(writer, Tool::GetLimits, {}, kNow - c.age, kNow,
                                           QStringLiteral("src"));
              }),
              QByteArray(c.expected));
}

INSTANTIATE_TABLE(Cases, AgentLimitsStaleTest, kStaleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CachedReadingCase {
    const char* name;
    std::optional<double> age; // of the reading the application kept; nullopt: a live one
    const char* account;       // the account's object in the answer
};

// A live reading carries no age, stale flag or date of its own. For a kept one, 7,230 s is 2h 0m
// 30s: the date shows 05:59:30, while the note drops the seconds.
const CachedReadingCase kCachedReadingCases[] = {
    {"LiveReading", std::nullopt,
     R"({"id":"codex","name":"Codex","provider":"codex","providerName":"Codex","windows":[]})"},
    {"TenMinutes", 600.0,
     R"({"ageSeconds":600,"id":"codex","name":"Codex","provider":"codex",)"
     R"("providerName":"Codex","stale":false,"updatedAt":"2027-01-15T07:50:00Z","windows":[]})"},
    {"TwoHours", 7230.0,
     R"({"ageSeconds":7230,"id":"codex","name":"Codex","note":"Quillmere has not refreshed )"
     R"(Codex for 2h 0m: these numbers are from its last reading.","provider":"codex",)"
     R"("providerName":"Codex","stale":true,"updatedAt":"2027-01-15T05:59:30Z","windows":[]})"},
};

class AgentLimitsCachedReadingTest : public ::quillmere::testing::TableTest<CachedReadingCase> {};

TABLE_TEST_P(AgentLimitsCachedReadingTest, SaysHowOldAnAccountsKeptReadingIs)
{
    const CachedReadingCase& c = GetParam();
    widgets::WidgetToolSnapshot record = snapshot("codex", std::nullopt, "Codex", "CX");
    if (c.age) {
        record.cachedReadingAt = kNow - *c.age;
    }
    const AgentLimits::Account account = AgentLimits::Account::fromSnapshot(record);
    // The payload itself is fresh: only the account's reading is old.
    EXPECT_EQ(text([&](auto& writer) {
                  // The outer age is 30 s, so the outer stale flag stays false even in the row
                  // where the account's own flag is true.
                  AgentLimits::writeResult(writer, Tool::GetLimits, {account}, kNow - 30.0, kNow,
                                           QStringLiteral("src"));
              }),
              QByteArray(R"({"accounts":[)") + c.account +
                  R"(],"ageSeconds":30,"source":"src","stale":false,)"
                  R"("updatedAt":"2027-01-15T07:59:30Z"})");
}

INSTANTIATE_TABLE(Cases, AgentLimitsCachedReadingTest, kCachedReadingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AgentLimitsTest, NextResetIsTheFirstOfTheSoonest)
{
    AgentLimits::Account first;
    first.id = QStringLiteral("claude");
    first.name = QStringLiteral("Claude");
    // The sooner window is listed second, so taking the first in the list would give the wrong
    // answer.
    first.windows = {Window{"weekly", "Week", 1.0, kNow + 7200.0, std::nullopt},
                     Window{"session", "5h", 1.0, kNow + 3600.0, std::nullopt}};
    // The copy keeps the name Claude, so the id is what shows which account was chosen. Both
    // sessions reset in 3,600 s, and the tie goes to the account listed first.
    AgentLimits::Account second = first;
    second.id = QStringLiteral("codex");
    second.windows = {Window{"session", "5h", 1.0, kNow + 3600.0, std::nullopt}};
    const std::optional<AgentLimits::NextReset> next =
        AgentLimits::nextReset({first, second}, kNow);
    ASSERT_TRUE(next);
    EXPECT_EQ(text([&](auto& writer) { AgentLimits::writeNextReset(writer, *next, kNow); }),
              R"({"id":"claude","name":"Claude","resetsAt":"2027-01-15T09:00:00Z",)"
              R"("resetsIn":"1h 0m","resetsInSeconds":3600,"window":"5h"})");

    // A reset that has already passed does not count, so an account with no other window gives no
    // answer.
    first.windows = {Window{"weekly", "Week", 1.0, kNow - 1.0, std::nullopt}};
    EXPECT_FALSE(AgentLimits::nextReset({first}, kNow));
}

} // namespace
} // namespace quillmere::agents
