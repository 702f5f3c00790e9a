/*
 * Checks how a ProviderUsageSnapshot is read from and written to JSON, and which of its meters it
 * puts forward. Decoding is all or nothing: a full and a minimal fixture must come out field by
 * field, while a single malformed value must fail the whole snapshot. Encoding leaves out absent
 * fields and refuses numbers that JSON has no form for, so what is written can be read back as an
 * equal snapshot. The last tests build snapshots by hand to pin the order of fallbacks when the
 * preferred meter is missing or of the wrong kind.
 */
#include "core/ProviderUsageSnapshot.h"

#include "base/Files.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

// A file that cannot be read gives empty bytes. These are no JSON document, so the trouble shows
// up as a failed decode in the calling test.
QByteArray fixture(const char* name)
{
    return base::readFile((quillmere::testing::fixturesDir() + QStringLiteral("/core/")) +
                          QString::fromUtf8(name))
        .value_or(QByteArray());
}

// The kind is left at its default, which is Percent, and the id doubles as the label.
ProviderMeter percentMeter(const QString& id, double used)
{
    ProviderMeter meter;
    meter.id = id;
    meter.label = id;
    meter.used = used;
    return meter;
}

ProviderMeter countMeter(const QString& id, double used)
{
    ProviderMeter meter = percentMeter(id, used);
    meter.kind = ProviderMeter::Kind::Count;
    return meter;
}

TEST(ProviderUsageSnapshotTest, DecodesACachedSnapshotWith2001Times)
{
    const std::optional<ProviderUsageSnapshot> snapshot =
        ProviderUsageSnapshot::fromJsonBytes(fixture("snapshot-full.json"));
    // Stops the test here on a failed decode, since the lines below read through the optional.
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->plan, QStringLiteral("Pro"));
    ASSERT_EQ(snapshot->meters.size(), 4);
    const ProviderMeter& session = snapshot->meters.at(0);
    EXPECT_EQ(session.kind, ProviderMeter::Kind::Percent);
    EXPECT_EQ(session.resetAt->toIso8601(), QStringLiteral("2026-01-01T00:00:00Z"));
    EXPECT_EQ(session.regenerates, true);
    EXPECT_EQ(snapshot->meters.at(1).currencySymbol, QStringLiteral("€"));
    EXPECT_EQ(snapshot->meters.at(1).fractionDigits, 0);
    EXPECT_EQ(snapshot->meters.at(3).limit, std::nullopt); // null decodes as absent
    EXPECT_EQ(snapshot->refreshedAt->toIso8601WithFraction(),
              QStringLiteral("2025-12-31T23:00:00.500Z"));
    ASSERT_TRUE(snapshot->dailyUsage);
    EXPECT_EQ(snapshot->dailyUsage->first().inputTokens, 3400);
}

TEST(ProviderUsageSnapshotTest, RoundTripsThroughJson)
{
    const std::optional<ProviderUsageSnapshot> snapshot =
        ProviderUsageSnapshot::fromJsonBytes(fixture("snapshot-full.json"));
    ASSERT_TRUE(snapshot);
    const std::optional<QJsonObject> json = snapshot->toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(ProviderUsageSnapshot::fromJson(*json), snapshot);
    // Times are written as seconds since the start of 2001. From there to the start of 2026 are
    // 9131 days, or 788918400 seconds; an hour less and half a second more gives 788914800.5,
    // which is 2025-12-31T23:00:00.500Z. The fraction has to survive, or the round trip above
    // would not compare equal.
    EXPECT_DOUBLE_EQ(json->value(QStringLiteral("refreshedAt")).toDouble(), 788914800.5);
}

TEST(ProviderUsageSnapshotTest, OmitsAbsentFields)
{
    ProviderUsageSnapshot snapshot;
    snapshot.meters.append(percentMeter(QStringLiteral("weekly"), 10));
    const QJsonObject json = snapshot.toJson().value();
    // The whole list of keys is compared, so an absent plan or time written as null would fail
    // here as well.
    EXPECT_EQ(json.keys(), QStringList{QStringLiteral("meters")});
    const QJsonObject meter = json.value(QStringLiteral("meters")).toArray().first().toObject();
    // QJsonObject returns its keys sorted, hence this alphabetical order rather than the order of
    // the fields.
    EXPECT_EQ(meter.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("kind"),
                                         QStringLiteral("label"), QStringLiteral("used")}));
    EXPECT_EQ(ProviderUsageSnapshot::fromJsonBytes(fixture("snapshot-minimal.json")),
              ProviderUsageSnapshot{});
}

TEST(ProviderUsageSnapshotTest, RefusesToEncodeNumbersJsonCannotHold)
{
    ProviderUsageSnapshot snapshot;
    // JSON has no form for a number that is not finite. One such figure makes toJson() return
    // nothing for the whole snapshot, so callers must handle an empty result.
    snapshot.meters.append(percentMeter(QStringLiteral("weekly"), std::nan("")));
    EXPECT_FALSE(snapshot.toJson());
}

struct DecodeFailure {
    const char* name;
    const char* json;
};

// A row breaks one thing in an otherwise small document. Kinds match by exact case, numbers given
// as text are not converted, and a wrong type in an optional field such as limit or plan fails
// too, instead of counting as absent. A broken entry inside a list is not skipped: it fails the
// snapshot around it.
const DecodeFailure kDecodeFailures[] = {
    {"MetersMissing", R"({"plan":"Pro"})"},
    {"KindCapitalised", R"({"meters":[{"id":"a","label":"A","kind":"Percent","used":1}]})"},
    {"UsedMissing", R"({"meters":[{"id":"a","label":"A","kind":"percent"}]})"},
    {"UsedAsText", R"({"meters":[{"id":"a","label":"A","kind":"percent","used":"1"}]})"},
    {"LimitAsText", R"({"meters":[{"id":"a","label":"A","kind":"count","used":1,"limit":"5"}]})"},
    {"MeterNotObject", R"({"meters":[3]})"},
    {"PlanAsNumber", R"({"meters":[],"plan":3})"},
    {"DailyPointIncomplete", R"({"meters":[],"dailyUsage":[{"day":"2026-01-01","requests":1}]})"},
    {"NotJson", R"({"meters":[)"},
};

class SnapshotDecodeFailureTest : public ::quillmere::testing::TableTest<DecodeFailure> {};

TABLE_TEST_P(SnapshotDecodeFailureTest, FailsTheWholeSnapshot)
{
    EXPECT_FALSE(ProviderUsageSnapshot::fromJsonBytes(QByteArray(GetParam().json)));
}

INSTANTIATE_TABLE(Cases, SnapshotDecodeFailureTest, kDecodeFailures,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ProviderUsageSnapshotTest, MenuBarMeterFallsBackToFirstPercentThenFirstMeter)
{
    ProviderUsageSnapshot snapshot;
    snapshot.menuBarMeterID = QStringLiteral("gone");
    // The count meter comes first on purpose. The preferred id matches nothing, so the first
    // percent meter wins over the first meter, which is the answer only when no percent meter
    // exists.
    snapshot.meters = {countMeter(QStringLiteral("requests"), 5),
                       percentMeter(QStringLiteral("weekly"), 40)};
    EXPECT_EQ(snapshot.menuBarMeter()->id, QStringLiteral("weekly"));
    snapshot.meters = {countMeter(QStringLiteral("requests"), 5)};
    EXPECT_EQ(snapshot.menuBarMeter()->id, QStringLiteral("requests"));
    snapshot.meters.clear();
    EXPECT_FALSE(snapshot.menuBarMeter());
}

TEST(ProviderUsageSnapshotTest, PrimaryPercentUsesFirstPercentMeterWhenPreferredIsNotOne)
{
    ProviderUsageSnapshot snapshot;
    snapshot.menuBarMeterID = QStringLiteral("requests");
    // The preferred meter is present here but counts requests, so its 5 must not be taken for a
    // percent. The weekly meter steps in, and its 130 is cut to 100.
    snapshot.meters = {countMeter(QStringLiteral("requests"), 5),
                       percentMeter(QStringLiteral("weekly"), 130)};
    EXPECT_EQ(snapshot.primaryPercent(), 100.0);
    snapshot.meters = {countMeter(QStringLiteral("requests"), 5)};
    // Without a percent meter the answer is 0, not an empty value, so it cannot be told apart from
    // a meter at 0 %.
    EXPECT_EQ(snapshot.primaryPercent(), 0.0);
}

} // namespace
} // namespace quillmere::core
