/*
 * Tests a strict check of compact JSON that returns where a value ends, and the lists of members
 * and objects it can fill on the way. Table rows go through check(), which runs the check and
 * simdjson over the same bytes, so that whatever is taken is also shown to parse. The later tests
 * call the object check directly, with and without a shape carried from one object to the next,
 * and then walk an array's items. Text is compared by position, so each buffer has to stay in
 * place while pointers into it are used.
 */
#include "base/CompactJsonCheck.h"

#include "support/TableTest.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace quillmere::base::json {
namespace {

// `value` inside an array, as the check meets values: the array's bracket ends every number,
// and readable bytes follow it.
struct Checked {
    // True only when the check ended exactly at the array's closing bracket; a stop anywhere else
    // counts as not taken.
    bool taken = false;
    bool parsed = false; // simdjson takes the array
};

Checked check(const QByteArray& value)
{
    QByteArray text = '[' + value + ']';
    // Keeps 64 bytes of the buffer's own memory behind the text, for readers that load whole
    // blocks past its end. It has to come before any pointer is taken, since reserve() may move
    // the bytes.
    text.reserve(text.size() + 64);
    const char* const end = text.constData() + text.size();
    const char* const valueEnd = checkedValueEnd(text.constData() + 1, end);
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    // For "-12" the text is "[-12]", five bytes long, so the value has to end at offset 4, which
    // is end - 1.
    return {valueEnd == end - 1,
            parser.parse(text.constData(), static_cast<size_t>(text.size())).get(element) ==
                simdjson::SUCCESS};
}

struct CheckCase {
    const char* name;
    QByteArray value;
    // False does not mean invalid JSON: 1e100, a space after a colon and an escape in a key are
    // all valid, yet not taken.
    bool taken;
};

// Limits come in pairs, one row on each side: 18 digits are taken and 19 are not, 40 fraction
// digits but not 41, 64 levels but not 65. The array added by check() is not among those levels,
// because the check starts behind its bracket.
const CheckCase kCheckCases[] = {
    {"Integer", "-12", true},
    {"Zero", "0", true},
    {"NegativeZero", "-0", true},
    {"Fraction", "12.25", true},
    {"Exponent", "1.5e-07", true},
    {"CapitalExponentWithSign", "2E+20", true},
    {"EighteenDigits", "123456789012345678", true},
    {"FortyFractionDigits", "0." + QByteArray(40, '1'), true},
    {"NineteenDigits", "1234567890123456789", false},
    {"FortyOneFractionDigits", "0." + QByteArray(41, '1'), false},
    {"ThreeExponentDigits", "1e100", false},
    {"LeadingZero", "01", false},
    {"NothingAfterThePoint", "1.", false},
    {"NothingBeforeThePoint", ".5", false},
    {"NoExponentDigits", "1e", false},
    {"PlusSign", "+1", false},
    {"Literals", "[true,false,null]", true},
    {"CutLiteral", "tru", false},
    {"LiteralRunningOn", "nulls", false},
    {"String", R"("a b/c")", true},
    {"Escapes", R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00")", true},
    {"BadEscape", R"("\q")", false},
    {"ShortUnicodeEscape", R"("\u00e")", false},
    {"LoneHighSurrogate", R"("\ud800")", false},
    {"LoneLowSurrogate", R"("\udc00x")", false},
    {"ControlCharacter", "\"a\tb\"", false},
    {"Unterminated", R"("abc)", false},
    {"BytesBeyondAscii", "\"caf\xC3\xA9\"", true},
    {"Object", R"({"a":1,"b":[{}],"c":{"d":"e"}})", true},
    {"EmptyObjectAndArray", R"([{},[]])", true},
    {"EscapeInAKey", R"({"a\u0062":1})", false},
    {"WhiteSpace", R"({"a": 1})", false},
    {"TrailingComma", "[1,]", false},
    {"MissingComma", R"({"a":1"b":2})", false},
    {"MissingColon", R"({"a"1})", false},
    {"KeyNotText", "{1:2}", false},
    {"MismatchedBracket", "[1}", false},
    {"SixtyFourLevels", QByteArray(64, '[') + QByteArray(64, ']'), true},
    {"SixtyFiveLevels", QByteArray(65, '[') + QByteArray(65, ']'), false},
    // Objects of a list are checked against the keys of the one before.
    {"ObjectsOfOneShape", R"([{"t":"a","v":1},{"t":"b","v":2.5},{"t":"c","v":-3}])", true},
    {"ObjectWithOtherKeys", R"([{"t":"a","v":1},{"t":"b","w":2},{"u":1}])", true},
    {"ObjectWithAnotherKind", R"([{"t":"a","v":1},{"t":2,"v":"b"},{"t":[],"v":{}}])", true},
    {"ObjectWithAKeyMore", R"([{"t":"a"},{"t":"b","v":1},{"t":"c"}])", true},
    {"ObjectWithAKeyLess", R"([{"t":"a","v":1},{"t":"b"}])", true},
    {"ObjectOfTheShapeCutShort", R"([{"t":"a","v":1},{"t":"b","v":1)", false},
    {"ObjectOfTheShapeWithABadValue", R"([{"t":"a","v":1},{"t":"b","v":01}])", false},
    {"ObjectOfTheShapeWithAControlCharacter", "[{\"t\":\"a\"},{\"t\":\"\x01\"}]", false},
    {"KeysLongerThanAComparisonStep",
     R"([{"aKeyLongerThanSixteenBytes":1,"b":2},{"aKeyLongerThanSixteenBytes":3,"b":4},)"
     R"({"aKeyLongerThanSixteenBytez":5,"b":6}])",
     true},
};

class CompactJsonCheckTest : public ::quillmere::testing::TableTest<CheckCase> {};

// What the check takes, simdjson takes too; what it leaves is left to a full parser.
TABLE_TEST_P(CompactJsonCheckTest, TakesOnlyJsonThatEveryParserReadsAlike)
{
    const CheckCase& c = GetParam();
    const Checked checked = check(c.value);
    EXPECT_EQ(checked.taken, c.taken);
    if (checked.taken) {
        EXPECT_TRUE(checked.parsed);
    }
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TABLE(Cases, CompactJsonCheckTest, kCheckCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CompactJsonCheckTest, ListsAnObjectsMembersAndTheObjectsOfItsLists)
{
    QByteArray text =
        R"({"a":"x","days":[{"d":1,"n":"one"},{"d":2,"n":"two"}],"mixed":[{"d":3},4],"e":[]})";
    text.reserve(text.size() + 64);
    CheckedMembers members;
    CheckedLists lists;
    const char* const end = text.constData() + text.size();
    // The null argument means no shape is carried over from an earlier object. The object fills
    // the whole text, so its end is the text's end; the sizes are asserted before anything is
    // indexed.
    ASSERT_EQ(checkedObjectEnd(text.constData(), end, members, nullptr, &lists), end);
    ASSERT_EQ(members.size(), 4);
    EXPECT_EQ(members[0].key, "a");
    // Values are the raw JSON text, quotes included, while keys come without theirs.
    EXPECT_EQ(members[0].value, R"("x")");
    EXPECT_EQ(members[1].key, "days");
    EXPECT_EQ(members[3].value, "[]");
    // A list with an item that is no object is not listed.
    EXPECT_EQ(lists.listAt(members[2].value.data()), nullptr);
    // A list is found by the address at which its text begins, not by its key.
    const CheckedLists::List* days = lists.listAt(members[1].value.data());
    ASSERT_NE(days, nullptr);
    ASSERT_EQ(days->count, 2u);
    // Objects and members lie in two flat arrays, and each level holds a first index and a count
    // into the next. Here days->first + 1 is {"d":2,"n":"two"}, whose members stand at
    // second.first and second.first + 1.
    const CheckedLists::Object& second = lists.objects[days->first + 1];
    ASSERT_EQ(second.count, 2u);
    EXPECT_EQ(lists.members[second.first].key, "d");
    EXPECT_EQ(lists.members[second.first].value, "2");
    EXPECT_EQ(lists.members[second.first + 1].value, R"("two")");
    // An empty list is listed with a count of zero, so null from listAt() is kept apart from "no
    // items".
    const CheckedLists::List* empty = lists.listAt(members[3].value.data());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0u);
}

TEST(CompactJsonCheckTest, ObjectsOfARunShareTheirKeys)
{
    // The second is checked against the keys of the first, the third the general way; each lists
    // its own members.
    QByteArray text = R"([{"k":"a","v":1},{"k":"b","v":2},{"v":3,"k":"c"}])";
    text.reserve(text.size() + 64);
    const char* const end = text.constData() + text.size();
    // One shape and one member list serve all three calls: the shape carries the keys of one
    // object to the next, while the members have to be replaced each time, which the size of 2
    // checks.
    CheckedShape shape;
    CheckedMembers members;
    const char* at = text.constData() + 1;
    // These are the first keys expected in turn; the third object has its keys the other way
    // round.
    for (const char* key : {"k", "k", "v"}) {
        at = checkedObjectEnd(at, end, members, &shape);
        ASSERT_NE(at, nullptr);
        ASSERT_EQ(members.size(), 2);
        EXPECT_EQ(members[0].key, key);
        ++at; // past the comma or the closing bracket
    }
    // Each object is 15 bytes, so the starts are at 1, 17 and 33; the last one ends at 48, and
    // stepping over the bracket gives 49, the text's length.
    EXPECT_EQ(at, end);
}

TEST(CompactJsonCheckTest, WalksCheckedTextWithoutCheckingIt)
{
    // Each item holds a trap for a walker that only looks for punctuation: an escaped quote and a
    // bracket inside a string, then commas and a quoted brace inside a nested object. Only the
    // three commas of the outer array may split it.
    const QByteArray text = R"(["a\"]",{"b":[1,{"c":"}"}]},2.5e3,true])";
    std::vector<std::string> items;
    // Items arrive as raw text, so the number stays "2.5e3" and the string keeps its quotes and
    // backslash.
    forEachCheckedItem(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                       [&](std::string_view item) { items.emplace_back(item); });
    EXPECT_EQ(items,
              (std::vector<std::string>{R"("a\"]")", R"({"b":[1,{"c":"}"}]})", "2.5e3", "true"}));
}

} // namespace
} // namespace quillmere::base::json
