/*
 * Checks that the writer's direct text form matches, byte for byte, the compact JSON that Qt makes
 * from its object form. Each probe record has one write() that serves both forms. A table varies
 * the numbers and text in a probe, and single tests cover key order, a repeated key and a date
 * that cannot be written.
 */
#include "support/TableTest.h"
#include "widgets/contract/ContractJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::widgets {
namespace {

// A nested record whose members are written out of key order.
struct TextProbeInner {
    QString label;
    double value = 0.0;

    void write(ContractWriter& writer) const
    {
        writer.setNumber(QLatin1StringView("value"), value);
        writer.set(QLatin1StringView("label"), label);
    }
};

// A record that uses every kind of member, out of key order, one key set twice.
struct TextProbe {
    QString text;
    double number = 0.0;
    std::optional<double> optionalNumber;
    QList<std::optional<double>> gaps;

    void write(ContractWriter& writer) const
    {
        writer.set(QLatin1StringView("zText"), text);
        writer.setNumber(QLatin1StringView("number"), number);
        writer.setOptionalNumber(QLatin1StringView("maybe"), optionalNumber);
        writer.setOptionalNumbers(QLatin1StringView("gaps"), gaps);
        // The negated copy brings in minus zero whenever number is 0.
        writer.setNumbers(QLatin1StringView("numbers"), {number, -number, 0.5});
        // The first of two values for this key; the bool set last has to replace a number the
        // writer already holds.
        writer.setInteger(QLatin1StringView("count"), -42);
        writer.set(QLatin1StringView("flag"), true);
        writer.setDate(QLatin1StringView("at"), base::Instant::fromSecondsSince1970(1'800'000'000));
        writer.setStrings(QLatin1StringView("names"), {text, QStringLiteral("b")});
        // The last value is 2^53 + 1, which a double cannot hold: passing through one would turn
        // it into 9007199254740992.
        writer.setIntegers(QLatin1StringView("ints"), {1, -2, 9007199254740993});
        // The middle key varies with the case, and so does its place in the order: with "plain"
        // the keys sort as Z, plain, é.
        writer.setIntegerMap(QLatin1StringView("byModel"),
                             {{QStringLiteral("\u00e9"), 1}, {text, 2}, {QStringLiteral("Z"), 3}});
        writer.setRecord(QLatin1StringView("inner"), TextProbeInner{text, number});
        writer.setRecords(QLatin1StringView("inners"),
                          QList<TextProbeInner>{{QStringLiteral("a"), 1.5}, {text, number}});
        writer.setRecords(QLatin1StringView("none"), QList<TextProbeInner>{});
        writer.insert(QLatin1StringView("raw"), QJsonArray{1, QStringLiteral("x")});
        writer.set(QLatin1StringView("count"), false); // the last value of a key wins
    }
};

struct TextCase {
    const char* name;
    TextProbe probe;
};

// The number rows sit where the written form may change: fractions, whole values at and beyond
// 2^53, minus zero, and NaN and infinity, for which JSON has no number. The text rows need escapes
// or several UTF-8 bytes; 0xD800 without its partner has no valid UTF-8 form, so both forms must
// treat it alike.
const TextCase kTextCases[] = {
    {"Plain", {QStringLiteral("plain"), 12.0, 3.25, {1.0, std::nullopt}}},
    {"Fractions", {QStringLiteral("x"), 0.1, 2.0 / 3.0, {0.000123, 1e-5}}},
    {"WholeUpToTwoToThe53", {QStringLiteral("x"), 9007199254740992.0, 100000.0, {-0.0}}},
    {"WholeBeyondTwoToThe53", {QStringLiteral("x"), 9.5e15, 1e17, {12345678901234567890.0}}},
    {"NegativeZero", {QStringLiteral("x"), -0.0, -0.0, {}}},
    {"NotFinite",
     {QStringLiteral("x"),
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      {std::numeric_limits<double>::infinity(), 2.0}}},
    {"EscapedText", {QStringLiteral("q\"b\\s/\n\t\u0001\u007f"), 1.0, std::nullopt, {}}},
    {"NonAsciiText", {QStringLiteral("\u00e9\u4e2d\U0001F600"), 1.0, std::nullopt, {}}},
    {"LoneSurrogate", {QString(QChar(0xD800)) + u'a', 1.0, std::nullopt, {}}},
    {"Empty", {QString(), 0.0, std::nullopt, {}}},
};

class ContractWriterTextTest : public ::quillmere::testing::TableTest<TextCase> {};

// The text form gives the very bytes that the document writer gives for the object form.
TABLE_TEST_P(ContractWriterTextTest, WritesWhatTheDocumentWriterWrites)
{
    const TextProbe& probe = GetParam().probe;
    ContractWriter objectWriter;
    probe.write(objectWriter);
    const QByteArray expected = QJsonDocument(objectWriter.object()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(ContractWriter::compactText(probe), expected);
}

INSTANTIATE_TABLE(Cases, ContractWriterTextTest, kTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ContractWriterTextFormTest, KeysComeInOrderAndTheLastValueOfAKeyWins)
{
    // write() sets value before label, so the expected text shows sorted keys, not the order of
    // the calls.
    const TextProbeInner inner{QStringLiteral("l"), 2.5};
    EXPECT_EQ(ContractWriter::compactText(inner), QByteArray(R"({"label":"l","value":2.5})"));
    EXPECT_EQ(ContractWriter::compactText(TextProbe{}).count("\"count\":false"), 1);
}

// A date the contract cannot write fails the whole text, as it fails the object.
struct UnwritableDateProbe {
    void write(ContractWriter& writer) const
    {
        writer.setDate(QLatin1StringView("at"), base::Instant::fromSecondsSince1970(1e300));
    }
};

TEST(ContractWriterTextFormTest, AnUnwritableDateGivesNoText)
{
    // Empty means no bytes at all, not an object with the date left out.
    EXPECT_TRUE(ContractWriter::compactText(UnwritableDateProbe{}).isEmpty());
}

} // namespace
} // namespace quillmere::widgets
