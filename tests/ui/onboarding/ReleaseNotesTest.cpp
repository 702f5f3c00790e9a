/*
 * Checks how release notes in HTML become sections of bullets, each with an optional bold lead and
 * a plain text. Tables feed small pieces of markup to parseReleaseNotes() and numeric entities to
 * decodeNumericEntities(), and a fixture file covers a whole list. rowsOf() reduces a section to
 * comparable rows, leaving out the ids, which differ between parses.
 */
#include "ui/onboarding/ReleaseNotes.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

// An absent lead and an empty one compare as different, so a row with nullopt also checks that no
// empty lead was produced.
struct NoteRow {
    std::optional<QString> lead;
    QString text;
    bool operator==(const NoteRow&) const = default;
};

QList<NoteRow> rowsOf(const WhatsNewSection& section)
{
    QList<NoteRow> rows;
    for (const WhatsNewBullet& bullet : section.bullets) {
        rows.append({bullet.lead, bullet.text});
    }
    return rows;
}

TEST(ReleaseNotesTest, ReadsTheFixturesListItemsInOrder)
{
    QFile file(quillmere::testing::fixturesDir() + QStringLiteral("/updates/release-notes.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const WhatsNewSection section =
        parseReleaseNotes(QStringLiteral("6.3"), QString::fromUtf8(file.readAll()));
    EXPECT_EQ(section.version, QStringLiteral("6.3"));
    // The "Codex" item is bold text alone: it becomes a lead with an empty text and isn't dropped.
    const QList<NoteRow> expected{
        {QStringLiteral("Faster start."),
         QStringLiteral("The tray icon shows in half the time - even with every tool on.")},
        {std::nullopt, QStringLiteral("Fixed a crash when the computer wakesfrom sleep.")},
        {QStringLiteral("Codex"), QString()},
        {std::nullopt, QStringLiteral("Weekly limits now read \u201Cresets Monday\u201D in your "
                                      "time zone\u2026")},
    };
    EXPECT_EQ(rowsOf(section), expected);
}

struct NotesCase {
    const char* name;
    const char* html;
    QList<NoteRow> rows;
};

// Tags go before entities are decoded: the other way round, "&lt;b&gt;" would turn into a tag and
// vanish. A dash gets one space on each side whether or not it had any, so "b&mdash;c" becomes "b
// - c".
const NotesCase kNotesCases[] = {
    {"NoListIsOneNote", "<p>Small <i>fixes</i>.</p>", {{std::nullopt, "Small fixes."}}},
    {"EmptyGivesNoNotes", "", {}},
    {"OnlyTagsGiveNoNotes", "<p> </p><br/>", {}},
    {"BoldNotAtTheStartIsText",
     "<ul><li>Now <b>faster</b></li></ul>",
     {{std::nullopt, "Now faster"}}},
    {"EmptyBoldLeadIsAbsent", "<li><b> </b>Plain</li>", {{std::nullopt, "Plain"}}},
    {"EscapedMarkupShowsAsText", "<li>Use &lt;b&gt; tags</li>", {{std::nullopt, "Use <b> tags"}}},
    {"DashesAreSpacedOnce", "<li>a \u2014 b&mdash;c</li>", {{std::nullopt, "a - b - c"}}},
    {"UnicodeSpacesCollapse", "<li>a\u00A0\u00A0b\u2028\u3000c</li>", {{std::nullopt, "a b c"}}},
};

class ReleaseNotesCaseTest : public ::quillmere::testing::TableTest<NotesCase> {};

TABLE_TEST_P(ReleaseNotesCaseTest, BecomesTheseNotes)
{
    EXPECT_EQ(rowsOf(parseReleaseNotes(QStringLiteral("1"), QString::fromUtf8(GetParam().html))),
              GetParam().rows);
}

INSTANTIATE_TABLE(Cases, ReleaseNotesCaseTest, kNotesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct EntityCase {
    const char* name;
    const char* text;
    const char* decoded;
};

// 8217 is hexadecimal 2019, so the first two rows give the same apostrophe. D800 is half of a
// surrogate pair, 110000 is one past the last code point, and 99999999999 doesn't fit in 32 bits;
// these stay as written instead of being dropped or replaced.
const EntityCase kEntityCases[] = {
    {"Decimal", "it&#8217;s", "it\u2019s"},
    {"Hex", "it&#x2019;s", "it\u2019s"},
    {"CapitalXStays", "&#X2019;", "&#X2019;"},
    {"LoneSurrogateStays", "&#xD800;", "&#xD800;"},
    {"BeyondUnicodeStays", "&#x110000;", "&#x110000;"},
    {"HexLettersWithoutXStay", "&#1F;", "&#1F;"},
    {"OverflowStays", "&#99999999999;", "&#99999999999;"},
    {"AstralPlane", "&#128512;", "\U0001F600"},
};

class NumericEntityTest : public ::quillmere::testing::TableTest<EntityCase> {};

TABLE_TEST_P(NumericEntityTest, DecodesOnlyValidCodePoints)
{
    EXPECT_EQ(decodeNumericEntities(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().decoded));
}

INSTANTIATE_TABLE(Cases, NumericEntityTest, kEntityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ReleaseNotesTest, EveryNoteAndSectionGetsItsOwnId)
{
    const WhatsNewSection first =
        parseReleaseNotes(QStringLiteral("1"), QStringLiteral("<li>a</li><li>b</li>"));
    const WhatsNewSection second =
        parseReleaseNotes(QStringLiteral("1"), QStringLiteral("<li>a</li>"));
    // Stops the test before the bullets are indexed if the list has another length.
    ASSERT_EQ(first.bullets.size(), 2);
    EXPECT_NE(first.bullets[0].id, first.bullets[1].id);
    // Both sections have version "1", so the id can't be taken from the version.
    EXPECT_NE(first.id, second.id);
}

} // namespace
} // namespace quillmere::ui::onboarding
