/*
 * Checks abbreviatedDatePattern on literal long patterns, then abbreviatedDateFormat on dates
 * written through real locales. The table pins the rewriting by itself, so a failure there does
 * not depend on the locale data Qt brings along.
 */
#include "base/DateFormats.h"

#include "support/TableTest.h"

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::base {
namespace {

// The name becomes the test's suffix; both patterns are UTF-8, since some hold letters outside
// ASCII.
struct PatternCase {
    const char* name;
    const char* longPattern;
    const char* abbreviated;
};

// Long patterns as the locales give them; the weekday leaves with what joins it to the date.
const PatternCase kPatternCases[] = {
    {"WeekdayFirstWithComma", "dddd, MMMM d, yyyy", "MMM d, yyyy"},
    {"DayBeforeMonth", "dddd, d MMMM yyyy", "d MMM yyyy"},
    {"DayWithAPoint", "dddd, d. MMMM yyyy", "d. MMM yyyy"},
    {"WeekdayJoinedByABlank", "dddd d MMMM yyyy", "d MMM yyyy"},
    {"WeekdayLastWithoutJoiner", "yyyy\u5E74M\u6708d\u65E5dddd", "yyyy\u5E74M\u6708d\u65E5"},
    {"WeekdayLastAfterAComma", "yyyy. MMMM d., dddd", "yyyy. MMM d."},
    {"WeekdayLastAfterABlank", "d MMMM yyyy dddd", "d MMM yyyy"},
    {"ArabicComma", "dddd\u060C d MMMM yyyy", "d MMM yyyy"},
    {"QuotedTextKept", "dddd, d 'de' MMMM 'de' yyyy", "d 'de' MMM 'de' yyyy"},
    {"QuotedLettersAreNoFields", "dddd, d MMMM yyyy 'dddd'", "d MMM yyyy 'dddd'"},
    {"ShortWeekday", "ddd, MMM d, yyyy", "MMM d, yyyy"},
    {"NoWeekday", "d MMMM yyyy", "d MMM yyyy"},
};

class AbbreviatedDatePatternTest : public ::quillmere::testing::TableTest<PatternCase> {};

TABLE_TEST_P(AbbreviatedDatePatternTest, DropsTheWeekdayAndAbbreviatesTheMonth)
{
    const PatternCase& c = GetParam();
    // For example "dddd, d. MMMM yyyy" loses "dddd, " and MMMM shrinks to MMM, which leaves "d.
    // MMM yyyy". Both sides are compared as std::string so that a failure prints readable text.
    EXPECT_EQ(abbreviatedDatePattern(QString::fromUtf8(c.longPattern)).toStdString(),
              std::string(c.abbreviated));
}

INSTANTIATE_TABLE(Cases, AbbreviatedDatePatternTest, kPatternCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AbbreviatedDateFormatTest, ReadsAsTheLocalesMediumDate)
{
    // Day 20 cannot pass for a month, and January differs from Jan, so a wrong order or an
    // unshortened month would show.
    const QDate date(2027, 1, 20);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(american.toString(date, abbreviatedDateFormat(american)),
              QStringLiteral("Jan 20, 2027"));
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(british.toString(date, abbreviatedDateFormat(british)),
              QStringLiteral("20 Jan 2027"));
}

} // namespace
} // namespace quillmere::base
