/*
 * Checks how a usage summary survives its JSON form and how its turns and tokens are added up from
 * a given day on. One sample summary holds the same totals in its day table and in its sessions,
 * so sums by model and by source can be set against each other. Reading is all or nothing: one bad
 * part makes fromJson give nullopt.
 */
#include "providers/antigravity/AntigravityActivitySummary.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::antigravity {
namespace {

using Summary = AntigravityActivitySummary;

const base::Instant kAgyDay1 = base::Instant::fromSecondsSince1970(1'800'000'000);
const base::Instant kAgyDay2 = kAgyDay1 + 86400.0;

// The day is both the session's start and the key of its single entry in days. The source goes
// into project, which is where tokensBySource finds the name to group by.
insights::SessionUsage agySession(const QString& id, const QString& source, base::Instant day,
                                  qint64 input, qint64 output)
{
    insights::SessionUsage session;
    session.id = id;
    session.project = source;
    session.start = day;
    session.end = day + 60.0;
    insights::SessionModelUsage usage;
    usage.inputTokens = input;
    usage.outputTokens = output;
    session.days[day].insert(QStringLiteral("Gemini 3 Pro"), usage);
    return session;
}

// The figures agree with one another: 600 + 300 + 100 = 1000 tokens on the second day and 150 on
// the first make 1150, and sessions a and b give the same 1000 and 150.
Summary agySummary()
{
    Summary summary;
    summary.totalTurns = 3;
    summary.estimatedTokens = 1150;
    summary.modelActivities = {
        {QStringLiteral("Gemini 3 Pro"), QStringLiteral("IDE"), 2, 1000, kAgyDay2},
        {QStringLiteral("Antigravity"), QStringLiteral("CLI"), 1, 150, kAgyDay1}};
    summary.lastActivityAt = kAgyDay2;
    summary.days[kAgyDay1].insert(QStringLiteral("Antigravity"), {100, 40, 10});
    summary.days[kAgyDay2].insert(QStringLiteral("Gemini 3 Pro"), {600, 300, 100});
    summary.sessions = {agySession(QStringLiteral("a"), QStringLiteral("IDE"), kAgyDay2, 600, 400),
                        agySession(QStringLiteral("b"), QStringLiteral("CLI"), kAgyDay1, 100, 50)};
    return summary;
}

TEST(AgyActivitySummaryTest, MinimalObjectIsEmpty)
{
    // These three keys are enough; days, sessions and dayTurns may be absent and then read as
    // empty.
    const QJsonObject minimal{{QStringLiteral("totalTurns"), 0},
                              {QStringLiteral("estimatedTokens"), 0},
                              {QStringLiteral("modelActivities"), QJsonArray()}};
    EXPECT_EQ(Summary::fromJson(minimal), Summary::empty());
    QJsonObject missing = minimal;
    missing.remove(QStringLiteral("totalTurns"));
    EXPECT_EQ(Summary::fromJson(missing), std::nullopt);
}

TEST(AgyActivitySummaryTest, EmptyEncodesDaysAndSessionsAsArrays)
{
    const QJsonObject json = *Summary::empty().toJson();
    EXPECT_EQ(json.value(QStringLiteral("days")), QJsonArray());
    EXPECT_EQ(json.value(QStringLiteral("sessions")), QJsonArray());
    EXPECT_FALSE(json.contains(QStringLiteral("lastActivityAt")));
}

TEST(AgyActivitySummaryTest, RoundTripsThroughJson)
{
    Summary summary = agySummary();
    // The sample leaves dayTurns empty, so without this line the round trip would not cover it.
    summary.dayTurns = {{kAgyDay1, 2}, {kAgyDay2, 5}};
    const std::optional<QJsonObject> json = summary.toJson();
    ASSERT_TRUE(json);
    // Days alternate the day (seconds since 2001) and its models.
    const QJsonArray days = json->value(QStringLiteral("days")).toArray();
    ASSERT_EQ(days.size(), 4);
    // The earlier day comes first, as 1,800,000,000 - 978,307,200 = 821,692,800.
    EXPECT_EQ(days[0].toDouble(), 1'800'000'000.0 - 978'307'200.0);
    EXPECT_EQ(Summary::fromJson(*json), summary);
    // A cache from before the turns per day reads without them.
    QJsonObject older = *json;
    older.remove(QStringLiteral("dayTurns"));
    EXPECT_TRUE(Summary::fromJson(older)->dayTurns.empty());
}

TEST(AgyActivitySummaryTest, TurnsSinceADay)
{
    Summary summary;
    summary.dayTurns = {{kAgyDay1, 2}, {kAgyDay2, 5}};
    // The limit is inclusive: 2 + 5 = 7 from the first day, 5 from the second itself, nothing one
    // second later.
    EXPECT_EQ(summary.turns(kAgyDay1), 7);
    EXPECT_EQ(summary.turns(kAgyDay2), 5);
    EXPECT_EQ(summary.turns(kAgyDay2 + 1.0), 0);
    QJsonObject json = *summary.toJson();
    // Day 0 with -1 turns: a negative count makes the whole object unreadable.
    json.insert(QStringLiteral("dayTurns"), QJsonArray{0.0, -1.0});
    EXPECT_EQ(Summary::fromJson(json), std::nullopt);
}

TEST(AgyActivitySummaryTest, BadPartsRefuseTheWhole)
{
    QJsonObject json = *agySummary().toJson();
    // A day with no models after it, so the alternating list cannot be paired.
    json.insert(QStringLiteral("days"), QJsonArray{1.0});
    EXPECT_EQ(Summary::fromJson(json), std::nullopt);
    QJsonObject badActivity = *agySummary().toJson();
    badActivity.insert(QStringLiteral("modelActivities"),
                       QJsonArray{QJsonObject{{QStringLiteral("model"), QStringLiteral("x")}}});
    EXPECT_EQ(Summary::fromJson(badActivity), std::nullopt);
}

TEST(AgyActivitySummaryTest, TokensSinceADay)
{
    const Summary summary = agySummary();
    const auto [all, byModel] = summary.tokens(kAgyDay1);
    // Each count is added over both days, as 100 + 600 = 700. The totals by model take the three
    // counts together: 100 + 40 + 10 = 150.
    EXPECT_EQ(all, (Summary::TokenCount{700, 340, 110}));
    EXPECT_EQ(byModel.value(QStringLiteral("Antigravity")), 150);
    EXPECT_EQ(byModel.value(QStringLiteral("Gemini 3 Pro")), 1000);
    const auto [later, laterModels] = summary.tokens(kAgyDay2 + 1.0);
    EXPECT_EQ(later, Summary::TokenCount{});
    EXPECT_TRUE(laterModels.isEmpty());
}

TEST(AgyActivitySummaryTest, TokensBySource)
{
    Summary summary = agySummary();
    EXPECT_EQ(summary.tokensBySource(kAgyDay1),
              (QList<std::pair<QString, qint64>>{{QStringLiteral("IDE"), 1000},
                                                 {QStringLiteral("CLI"), 150}}));
    // The CLI session lies before the date: it gives nothing.
    EXPECT_EQ(summary.tokensBySource(kAgyDay2),
              (QList<std::pair<QString, qint64>>{{QStringLiteral("IDE"), 1000}}));
    // Both sources have 10 tokens, 5 + 5 and 10 + 0. The tie is settled by name, so CLI comes
    // first although its session is second.
    summary.sessions = {agySession(QStringLiteral("a"), QStringLiteral("IDE"), kAgyDay1, 5, 5),
                        agySession(QStringLiteral("b"), QStringLiteral("CLI"), kAgyDay1, 10, 0)};
    EXPECT_EQ(summary.tokensBySource(kAgyDay1),
              (QList<std::pair<QString, qint64>>{{QStringLiteral("CLI"), 10},
                                                 {QStringLiteral("IDE"), 10}}));
}

TEST(AgyActivitySummaryTest, LastSeenAloneMakesItDifferent)
{
    Summary changed = agySummary();
    // Nothing else is changed, so the two differ only if equality compares lastSeen as well.
    changed.modelActivities[0].lastSeen = kAgyDay2 + 1.0;
    EXPECT_NE(changed, agySummary());
    // The id joins source and model, so one model used from two sources has two ids.
    EXPECT_EQ(agySummary().modelActivities[0].id(), QStringLiteral("IDE-Gemini 3 Pro"));
}

} // namespace
} // namespace quillmere::providers::antigravity
