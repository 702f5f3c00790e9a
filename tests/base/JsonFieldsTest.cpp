/*
 * Checks that one table of fields, pairing JSON keys with members of a struct, serves both
 * fieldsFromJson() and fieldsToJson(). Reading gives a whole record or nullopt, and writing gives
 * an object or nullopt, so a bad field fails the whole call. The sample record has required,
 * optional and defaulted members to exercise each way a key may be absent.
 */
#include "base/JsonFields.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>

namespace quillmere::base::json {
namespace {

// The cases fill this by position, so a change in the order of members has to be carried into the
// initialisers below.
struct FieldsRecord {
    QString name;
    qint64 count = 0;
    double cost = 0.0;
    std::optional<bool> flagged;
    double bonus = 7.0; // kept when absent

    bool operator==(const FieldsRecord&) const = default;
};

// The trailing true lets the key be absent, in which case the member keeps its initial value, here
// 7.0. A key that is present with the wrong type is still refused, as it is for the std::optional
// member.
constexpr std::tuple kRecordFields{
    JsonField{QLatin1StringView("name"), &FieldsRecord::name},
    JsonField{QLatin1StringView("count"), &FieldsRecord::count},
    JsonField{QLatin1StringView("cost"), &FieldsRecord::cost},
    JsonField{QLatin1StringView("flagged"), &FieldsRecord::flagged},
    JsonField{QLatin1StringView("bonus"), &FieldsRecord::bonus, true},
};

struct FieldsCase {
    const char* name;
    const char* json;
    std::optional<FieldsRecord> expected;
};

const FieldsCase kFieldsCases[] = {
    {"Complete", R"({"name":"a","count":3,"cost":1.5,"flagged":true,"bonus":2})",
     FieldsRecord{"a", 3, 1.5, true, 2.0}},
    {"OptionalAndDefaultedAbsent", R"({"name":"a","count":3,"cost":1.5})",
     FieldsRecord{"a", 3, 1.5, std::nullopt, 7.0}},
    {"RequiredMissing", R"({"name":"a","cost":1.5})", std::nullopt},
    {"RequiredWrongType", R"({"name":"a","count":"3","cost":1.5})", std::nullopt},
    {"IntegerWithFraction", R"({"name":"a","count":3.5,"cost":1.5})", std::nullopt},
    {"OptionalWrongType", R"({"name":"a","count":3,"cost":1.5,"flagged":1})", std::nullopt},
    {"DefaultedWrongType", R"({"name":"a","count":3,"cost":1.5,"bonus":"2"})", std::nullopt},
};

class JsonFieldsReadTest : public ::quillmere::testing::TableTest<FieldsCase> {};

TABLE_TEST_P(JsonFieldsReadTest, ReadsOrRefuses)
{
    const FieldsCase& c = GetParam();
    // Text that fails to parse would give an empty object here and be refused for its missing
    // keys, so a typo in a refusal row could pass unnoticed.
    const QJsonObject json = QJsonDocument::fromJson(c.json).object();
    EXPECT_EQ(fieldsFromJson(json, kRecordFields), c.expected);
}

INSTANTIATE_TABLE(Cases, JsonFieldsReadTest, kFieldsCases,
                  [](const auto& info) { return std::string(info.param.name); });

TEST(JsonFields, WritesAnUnsetOptionalAsNoKey)
{
    const std::optional<QJsonObject> json =
        fieldsToJson(FieldsRecord{"a", 3, 1.5, std::nullopt, 7.0}, kRecordFields);
    ASSERT_TRUE(json);
    // QJsonObject lists its keys sorted, not in the order of the table. The bonus is written
    // although it equals its default; the unset flag alone is left out.
    EXPECT_EQ(json->keys(), (QStringList{"bonus", "cost", "count", "name"}));
}

TEST(JsonFields, RoundTripsThroughJson)
{
    // A bonus of 0.0 differs from the default 7.0, and false differs from unset, so a key lost on
    // the way would show.
    const FieldsRecord sample{"b", -4, 0.25, false, 0.0};
    const std::optional<QJsonObject> json = fieldsToJson(sample, kRecordFields);
    ASSERT_TRUE(json);
    EXPECT_EQ(fieldsFromJson(*json, kRecordFields), sample);
}

TEST(JsonFields, RefusesToWriteANonFiniteNumber)
{
    // JSON has no way to write infinity as a number.
    const FieldsRecord sample{"c", 1, std::numeric_limits<double>::infinity(), std::nullopt, 0.0};
    EXPECT_EQ(fieldsToJson(sample, kRecordFields), std::nullopt);
}

} // namespace
} // namespace quillmere::base::json
