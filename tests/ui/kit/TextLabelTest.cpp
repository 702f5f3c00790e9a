/*
 * Pins down what showMarkdown makes of a message: block marks, spaces and line breaks stay as
 * typed, while code spans, emphasis and links are styled. The text is read back by parsing the
 * label's markdown with a QTextDocument. Clicks are imitated by emitting linkActivated, and
 * OpenedLinks, registered with QDesktopServices before the signal is sent, records what gets
 * opened. As that class carries Q_OBJECT in a source file, its moc output is included at the end.
 */
#include "ui/kit/TextLabel.h"

#include "support/TableTest.h"

#include <QDesktopServices>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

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

// The rows that stay expect their input back. The styled rows lose their marks, such as the
// backticks of the code span, since these turn into formatting that plain text does not carry.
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

TEST(MarkdownTextTest, ALinkIsStyledAsALink)
{
    QLabel label;
    showMarkdown(label, QStringLiteral("[Open the console](https://example.com) first."));
    QTextDocument document;
    document.setMarkdown(label.text());
    QTextCursor cursor(&document);
    // charFormat describes the character before the cursor, so the cursor first steps past the O
    // of "Open", which belongs to the link.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().anchorHref(), QStringLiteral("https://example.com"));
}

// Stands in for the desktop's handler of every scheme a link could name.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    OpenedLinks()
    {
        for (const QString& scheme : kSchemes) {
            // The handler is found by the name of its slot, so this text and the slot below have
            // to stay the same.
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~OpenedLinks() override
    {
        // The registration is global to the program and would otherwise go on naming an object
        // that is gone.
        for (const QString& scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    inline static const QStringList kSchemes = {
        QStringLiteral("http"),   QStringLiteral("https"),  QStringLiteral("file"),
        QStringLiteral("mailto"), QStringLiteral("cursor"), QStringLiteral("quillmere"),
        QStringLiteral("ssh")};
    // Kept in the order of opening, so a link opened twice shows up twice.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

struct LinkCase {
    const char* name;
    const char* link;
    bool opens;
};

// A message's link opens only as a web page: the messages come from other tools and services.
const LinkCase kLinkCases[] = {
    {"Https", "https://example.com/usage", true},
    {"Http", "http://example.com/usage", true},
    {"HttpsInCapitals", "HTTPS://example.com/usage", true},
    {"WebAddressWithoutHost", "https:///etc/passwd", false},
    {"File", "file:///etc/passwd", false},
    {"Mail", "mailto:someone@example.com", false},
    {"AnotherProgramsScheme", "cursor://anysphere.cursor-deeplink/mcp/install", false},
    {"OurOwnScheme", "quillmere://settings/providers", false},
    {"Ssh", "ssh://example.com", false},
    {"Relative", "usage.html", false},
};

class MarkdownLinkTest : public ::quillmere::testing::TableTest<LinkCase> {};

TABLE_TEST_P(MarkdownLinkTest, OpensOnlyWebPages)
{
    const LinkCase& c = GetParam();
    // Takes over the listed schemes, so a link that opens against expectation is recorded here
    // instead of starting a program.
    OpenedLinks links;
    QLabel label;
    showMarkdown(label,
                 QStringLiteral("[Open](") + QString::fromUtf8(c.link) + QStringLiteral(") it."));
    EXPECT_FALSE(label.openExternalLinks()); // Qt's own opening would take any scheme
    Q_EMIT label.linkActivated(QString::fromUtf8(c.link));
    // QUrl turns a scheme into lower case, so the link in capitals reaches the https handler and
    // equals the expected URL, which is parsed the same way. The row without a host shows that a
    // web scheme alone does not make a link open.
    EXPECT_EQ(links.opened, c.opens ? QList<QUrl>{QUrl(QString::fromUtf8(c.link))} : QList<QUrl>{});
}

INSTANTIATE_TABLE(Cases, MarkdownLinkTest, kLinkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A label shown again keeps one handler: a click opens its page once.
TEST(MarkdownLinkOnceTest, ALabelShownTwiceOpensALinkOnce)
{
    OpenedLinks links;
    QLabel label;
    showMarkdown(label, QStringLiteral("[One](https://example.com/one)"));
    showMarkdown(label, QStringLiteral("[Two](https://example.com/two)"));
    // If the second showMarkdown added another connection, this one signal would record the page
    // twice.
    Q_EMIT label.linkActivated(QStringLiteral("https://example.com/two"));
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/two"))});
}

} // namespace
} // namespace quillmere::ui::kit

#include "TextLabelTest.moc"
