#include "ui/kit/TextLabel.h"

#include "support/TableTest.h"

#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

// What a label in Qt's markdown format shows for a message: its text as the label's document
// lays it out, line breaks as "\n".
QString shownText(const QString& message)
{
    QLabel label;
    showMarkdown(label, message);
    QTextDocument document;
    document.setMarkdown(label.text());
    return document.toPlainText();
}

struct MarkdownCase {
    const char* name;
    const char* message;
    const char* shown;
};

const MarkdownCase kMarkdownCases[] = {
    {"LineBreakStays", "First line\nsecond line", "First line\nsecond line"},
    {"TwoSpacesAndABreakStay", "two  spaces\nand a break", "two  spaces\nand a break"},
    {"LeadingBlanksStay", "    four blanks", "    four blanks"},
    {"HeadingMarkStays", "# not a heading", "# not a heading"},
    {"ListMarkStays", "- not a list", "- not a list"},
    {"StepNumberStays", "1. Open the app", "1. Open the app"},
    {"QuoteMarkStays", "> not a quote", "> not a quote"},
    {"RuleStays", "---", "---"},
    {"CodeSpanIsStyled", "Run `muse login` in a terminal.", "Run muse login in a terminal."},
    {"EmphasisIsStyled", "*one* and *two*", "one and two"},
    {"LinkIsStyled", "[Open the console](https://example.com) first.", "Open the console first."},
};

class MarkdownTextTest : public ::quillmere::testing::TableTest<MarkdownCase> {};

TABLE_TEST_P(MarkdownTextTest, ShowsTheMessageAsWritten)
{
    const MarkdownCase& c = GetParam();
    EXPECT_EQ(shownText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
}

INSTANTIATE_TABLE(Cases, MarkdownTextTest, kMarkdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MarkdownTextTest, ALinkOpensInTheBrowser)
{
    QLabel label;
    showMarkdown(label, QStringLiteral("[Open the console](https://example.com) first."));
    EXPECT_TRUE(label.openExternalLinks());
    QTextDocument document;
    document.setMarkdown(label.text());
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().anchorHref(), QStringLiteral("https://example.com"));
}

} // namespace
} // namespace quillmere::ui::kit
