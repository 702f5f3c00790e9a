#include "base/Utf8.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

const QString kEuro(QChar(0x20ac));

struct Utf8Case {
    const char* name;
    QByteArray bytes;
    std::optional<QString> whole;
    std::optional<QString> mayBeCut; // the same bytes as a stopped program's output
};

const Utf8Case kUtf8Cases[] = {
    {"Empty", QByteArray(), QString(), QString()},
    {"Ascii", QByteArray("key=abc"), QStringLiteral("key=abc"), QStringLiteral("key=abc")},
    // U+20AC in three bytes.
    {"MultiByte",
     QByteArray("\xe2\x82\xac"
                "5"),
     kEuro + u'5', kEuro + u'5'},
    {"ByteOrderMarkDropped", QByteArray("\xef\xbb\xbfhi"), QStringLiteral("hi"),
     QStringLiteral("hi")},
    {"NulKept", QByteArray("a\0b", 3), QStringLiteral("a") + QChar(0) + u'b',
     QStringLiteral("a") + QChar(0) + u'b'},
    {"StrayByte", QByteArray("a\xffz"), std::nullopt, std::nullopt},
    {"OverlongSlash", QByteArray("a\xc0\xafz"), std::nullopt, std::nullopt},
    {"Surrogate", QByteArray("\xed\xa0\x80"), std::nullopt, std::nullopt},
    {"BeyondUnicode", QByteArray("\xf4\x90\x80\x80"), std::nullopt, std::nullopt},
    // The first two of U+20AC's three bytes: the text ends inside a character.
    {"CutShortAtTheEnd", QByteArray("abc\xe2\x82"), std::nullopt, QStringLiteral("abc")},
    {"LeadByteAlone", QByteArray("abc\xe2"), std::nullopt, QStringLiteral("abc")},
    // Cut inside, not at the end: not UTF-8 however the bytes end.
    {"CutInTheMiddle", QByteArray("a\xe2\x82z"), std::nullopt, std::nullopt},
};

class Utf8Test : public ::quillmere::testing::TableTest<Utf8Case> {};

TABLE_TEST_P(Utf8Test, DecodesOrRefuses)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(strictUtf8(c.bytes), c.whole);
    EXPECT_EQ(strictUtf8(c.bytes, Utf8End::Whole), c.whole);
    EXPECT_EQ(strictUtf8(c.bytes, Utf8End::MayBeCut), c.mayBeCut);
}

INSTANTIATE_TABLE(Cases, Utf8Test, kUtf8Cases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
