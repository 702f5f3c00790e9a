#include "base/JsonMemberStream.h"

#include "base/CompactJsonReader.h"
#include "support/TableTest.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::base::json {
namespace {

// A file that hands over at most `piece` bytes per read, as a slow disk or pipe may: every
// value then straddles reads at every offset somewhere.
class TrickleDevice : public QBuffer {
public:
    TrickleDevice(const QByteArray& bytes, qint64 piece)
        : m_piece(piece)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        return QBuffer::readData(data, std::min(maxSize, m_piece));
    }

private:
    const qint64 m_piece;
};

using Members = std::vector<std::pair<std::string, std::string>>;

// The members of the document's object, each value's text as handed on, and of the object
// under "entries" member by member; nullopt when the stream refused the document.
std::optional<Members> membersOf(JsonMemberStream& stream)
{
    Members members;
    std::string_view key;
    std::string_view text;
    if (!stream.enterObject()) {
        return std::nullopt;
    }
    while (stream.nextKey(key)) {
        if (key == "entries") {
            if (!stream.enterObject()) {
                return std::nullopt;
            }
            while (stream.nextKey(key)) {
                std::string name = "entries/" + std::string(key);
                if (!stream.value(text)) {
                    return std::nullopt;
                }
                members.emplace_back(std::move(name), std::string(text));
            }
            continue;
        }
        std::string name(key);
        if (!stream.value(text)) {
            return std::nullopt;
        }
        members.emplace_back(std::move(name), std::string(text));
    }
    if (!stream.ok() || !stream.atEnd()) {
        return std::nullopt;
    }
    return members;
}

// A value with an escaped quote and a backslash before its closing quote, brackets inside
// strings, nesting and a long stretch of text: longer than a 64-byte block several times over.
const std::string kTricky = R"({"a":"}\"{","b":["]",{"c":"\\"},[]],"d":")" + std::string(150, 'x') +
                            R"(\\\"}","e":{"f":{"g":"\\\\"}}})";

const QByteArray kDocument =
    QByteArray(R"( {"schemaVersion" : 9, "entries":{"/p/a.jsonl":)") + kTricky.c_str() +
    R"(,"/p/\"q\"\\\u00e9.jsonl":[1,2,{"x":"]"}], "/p/e":{}},"timeZoneIdentifier":"Europe/Berlin",)"
    R"("other":null, "flag":true}  )";

const Members kExpected = {{"schemaVersion", "9"},
                           {"entries//p/a.jsonl", kTricky},
                           {"entries//p/\"q\"\\\xC3\xA9.jsonl", R"([1,2,{"x":"]"}])"},
                           {"entries//p/e", "{}"},
                           {"timeZoneIdentifier", R"("Europe/Berlin")"},
                           {"other", "null"},
                           {"flag", "true"}};

TEST(JsonMemberStreamTest, HandsOnEachValueWholeHoweverTheReadsCutIt)
{
    for (const qint64 piece : {1, 2, 3, 7, 8, 9, 63, 64, 65, 127, 1 << 20}) {
        TrickleDevice device(kDocument, piece);
        JsonMemberStream stream(device, 1 << 20);
        EXPECT_EQ(membersOf(stream), kExpected) << piece;
    }
    JsonMemberStream whole(kDocument);
    EXPECT_EQ(membersOf(whole), kExpected);
}

// The entries read where the stream holds them, `wanted` bytes ahead, when the compact reader
// finds their end there, and handed on whole by value() when it does not; nullopt when the
// stream refused the document. `held` counts the entries read where they were held.
std::optional<Members> entriesWhereHeld(JsonMemberStream& stream, qsizetype wanted, int& held)
{
    Members members;
    std::string_view key;
    std::string_view text;
    if (!stream.enterObject() || !stream.nextKey(key) || !stream.enterObject()) {
        return std::nullopt;
    }
    while (stream.nextKey(key)) {
        std::string name(key);
        if (!stream.held(text, wanted)) {
            return std::nullopt;
        }
        CompactJsonReader reader(text, CompactJsonReader::NulEnded{});
        if (reader.skip()) {
            const auto length = static_cast<qsizetype>(reader.position() - text.data());
            members.emplace_back(std::move(name), std::string(text.substr(0, length)));
            stream.pass(length);
            ++held;
        } else if (stream.value(text)) {
            members.emplace_back(std::move(name), std::string(text));
        } else {
            return std::nullopt;
        }
    }
    if (stream.nextKey(key)) {
        return std::nullopt;
    }
    return members;
}

TEST(JsonMemberStreamTest, HandsOnHeldTextThatTheReaderMovesPast)
{
    const QByteArray document = QByteArray(R"({"entries":{"a":)") + kTricky.c_str() +
                                R"(,"b":[1,2.5,"x"],"c":{},"d":123456789}})";
    const Members expected = {
        {"a", kTricky}, {"b", R"([1,2.5,"x"])"}, {"c", "{}"}, {"d", "123456789"}};
    for (const qint64 piece : {1, 3, 8, 64, 1 << 20}) {
        for (const qsizetype wanted : {1, 4, 1 << 20}) {
            TrickleDevice device(document, piece);
            JsonMemberStream stream(device, 1 << 20);
            int held = 0;
            EXPECT_EQ(entriesWhereHeld(stream, wanted, held), expected) << piece << ' ' << wanted;
            EXPECT_TRUE(stream.atEnd());
            // Held text that ends inside a value (a number's digits too) leaves it to value().
            if (wanted == 1 << 20) {
                EXPECT_EQ(held, 4) << piece;
            }
        }
    }
}

// A document of several reads' length, its entries from a few bytes to more than a read: the
// text held stays whole while the room grows and what was read is moved to its front.
TEST(JsonMemberStreamTest, KeepsTheHeldTextWholeAcrossManyReads)
{
    QByteArray document = R"({"entries":{)";
    Members expected;
    for (int entry = 0; entry < 40; ++entry) {
        const int length = entry % 10 == 9 ? (1 << 20) + 3 * entry : 1 + entry * 4099;
        const std::string value =
            "[\"" + std::string(static_cast<std::size_t>(length), char('a' + entry % 26)) + "\"]";
        const std::string key = std::to_string(entry);
        document += (entry > 0 ? ",\"" : "\"") + QByteArray::fromStdString(key) +
                    "\":" + QByteArray::fromStdString(value);
        expected.emplace_back(key, value);
    }
    document += "}}";
    for (const qsizetype wanted : {1, 64 << 10, 512 << 10}) {
        TrickleDevice device(document, 1 << 20);
        JsonMemberStream stream(device, 1 << 22);
        int held = 0;
        EXPECT_EQ(entriesWhereHeld(stream, wanted, held), expected) << wanted;
        EXPECT_TRUE(stream.atEnd());
        EXPECT_GT(held, 0) << wanted;
    }
}

// Runs of backslashes at every offset of a block: only an odd run escapes the quote after it.
TEST(JsonMemberStreamTest, FindsTheEndAfterBackslashRunsAtEveryOffset)
{
    for (std::size_t lead = 0; lead < 140; ++lead) {
        for (const int run : {1, 2, 3, 4}) {
            // An even run ends the string at its quote; an odd one escapes the quote, so the
            // string goes on to the one after "}".
            const std::string slashes(static_cast<std::size_t>(run), '\\');
            const std::string value =
                "{\"k\":\"" + std::string(lead, 'y') + slashes + (run % 2 == 0 ? "\"}" : "\"}\"}");
            const QByteArray document = QByteArray("{\"v\":") + value.c_str() + "}";
            for (const qint64 piece : {qint64(1) << 20, qint64(5)}) {
                TrickleDevice device(document, piece);
                JsonMemberStream stream(device, 1 << 20);
                EXPECT_EQ(membersOf(stream), (Members{{"v", value}})) << lead << ' ' << run;
            }
        }
    }
}

struct StreamRefusalCase {
    const char* name;
    const char* json;
};

const StreamRefusalCase kStreamRefusalCases[] = {
    {"NotAnObject", R"(["a"])"},
    {"TrailingComma", R"({"a":1,})"},
    {"MissingColon", R"({"a" 1})"},
    {"MissingComma", R"({"a":1 "b":2})"},
    {"Truncated", R"({"entries":{"a":{"b":[1,2)"},
    {"UnclosedString", R"({"a":"text})"},
    {"UnclosedKey", R"({"a)"},
    {"ControlCharacterInKey", "{\"a\x01\":1}"},
    {"UnknownEscapeInKey", R"({"a\q":1})"},
    {"LoneSurrogateInKey", R"({"\ud800":1})"},
    {"InvalidUtf8InKey", "{\"\xC3\x28\":1}"},
    {"TextAfterTheObject", R"({"a":1} x)"},
    {"ValueLongerThanTheLimit", R"({"a":"0123456789012345678901234567890123456789"})"},
};

class JsonMemberStreamRefusalTest : public ::quillmere::testing::TableTest<StreamRefusalCase> {};

TABLE_TEST_P(JsonMemberStreamRefusalTest, RefusesTheDocument)
{
    TrickleDevice device(QByteArray(GetParam().json), 4);
    JsonMemberStream stream(device, 32);
    EXPECT_EQ(membersOf(stream), std::nullopt);
}

INSTANTIATE_TABLE(Cases, JsonMemberStreamRefusalTest, kStreamRefusalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(JsonMemberStreamTest, AFailedReadRefusesTheDocument)
{
    QBuffer closed; // never opened: every read fails
    JsonMemberStream stream(closed, 1 << 20);
    EXPECT_FALSE(stream.enterObject());
    EXPECT_FALSE(stream.ok());
}

} // namespace
} // namespace quillmere::base::json
