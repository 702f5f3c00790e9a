/*
 * Builds Codex credits rows from hand-made credit states and checks them in two ways: through the
 * summary, colour and tooltip they report, and through the pixels they paint when grabbed. Two
 * tables drive the parameterised tests, one of credit states and one of light and dark window
 * colours, while single tests cover cutting, digit cells and the orange drawing. Each test makes
 * its own row and sizes it before reading anything that depends on width.
 */
#include "ui/popover/CodexCreditsRow.h"

#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "ui/kit/GlassCardBackground.h"

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillmere::ui::popover {
namespace {

using providers::codex::CodexCredits;

// Tooltips are compared with these word for word, so a change of wording in the row has to be
// repeated here.
const QString kOverageHelp = QStringLiteral("This account has reached its overage limit.");
const QString kBalanceHelp = QStringLiteral("Prepaid Codex credit balance reported by OpenAI. "
                                            "Credits, not dollars. OpenAI publishes no "
                                            "conversion rate.");
const QColor kCreditsOrange(255, 149, 0);

// Fixes the first flag to true. A case that needs it false builds CodexCredits by hand, as
// NoCreditsStillShown does to prove that the row still reads "Available".
CodexCredits codexCreditsOf(bool unlimited, std::optional<QString> balance, bool overage)
{
    return CodexCredits{true, unlimited, std::move(balance), overage};
}

// The orange flag picks two expectations at once: the summary's colour and which help text the
// tooltip holds.
struct CreditsRowCase {
    const char* name;
    CodexCredits credits;
    const char* summary;
    bool orange;
};

// UnlimitedAtOverage sets both flags to show that they act separately: unlimited decides the text,
// overage the colour and the help.
const CreditsRowCase kCreditsRowCases[] = {
    {"UnlimitedAtOverage", codexCreditsOf(true, std::nullopt, true), "Unlimited", true},
    {"Balance", codexCreditsOf(false, QStringLiteral("1250"), false), "1250 credits", false},
    {"NoBalance", codexCreditsOf(false, std::nullopt, false), "Available", false},
    {"NoCreditsStillShown", CodexCredits{false, false, std::nullopt, false}, "Available", false},
};

class CodexCreditsRowTest : public ::quillmere::testing::TableTest<CreditsRowCase> {};

TABLE_TEST_P(CodexCreditsRowTest, ShowsTheSummaryItsColourAndHelp)
{
    const CreditsRowCase& c = GetParam();
    CodexCreditsRow row(c.credits, QColor(16, 163, 127));
    row.resize(320, row.sizeHint().height());
    EXPECT_EQ(row.shownSummary(), QString::fromUtf8(c.summary));
    // The plain colour is read from the row's own palette, so the check holds under any platform
    // theme.
    EXPECT_EQ(row.summaryColor(),
              c.orange ? kCreditsOrange : row.palette().color(QPalette::WindowText));
    EXPECT_EQ(row.toolTip(), c.orange ? kOverageHelp : kBalanceHelp);
}

INSTANTIATE_TABLE(Cases, CodexCreditsRowTest, kCreditsRowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexCreditsRowLayoutTest, LongSummaryStaysOnOneLineAndIsCutLast)
{
    CodexCreditsRow row(codexCreditsOf(false, QStringLiteral("123456789012345"), false),
                        QColor(16, 163, 127));
    // Taken before any resize, this is the height of one line. A summary that wrapped when
    // squeezed would need more.
    const int height = row.sizeHint().height();
    row.show(); // a shown row lays itself out on every resize
    row.resize(150, height);
    // Applies a pending layout at once, so the text read next belongs to the new width without
    // running the event loop.
    row.layout()->activate();
    EXPECT_TRUE(row.shownSummary().endsWith(QChar(0x2026))) << row.shownSummary().toStdString();
    EXPECT_EQ(row.height(), height);
    // Widening must bring back the whole text, so the row has to cut from the full summary each
    // time and not from an already shortened one.
    row.resize(900, height);
    row.layout()->activate();
    EXPECT_EQ(row.shownSummary(), QStringLiteral("123456789012345 credits"));
}

// The balance sets its digits in cells of one width, so it keeps its width as it changes
// whatever the font.
TEST(CodexCreditsRowLayoutTest, TheBalanceSetsItsDigitsInCells)
{
    const CodexCreditsRow row(codexCreditsOf(false, QStringLiteral("1250"), false),
                              QColor(16, 163, 127));
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(row, QStringLiteral("1250 credits")));
}

TEST(CodexCreditsRowLayoutTest, OverageSummaryIsDrawnInOrange)
{
    CodexCreditsRow row(codexCreditsOf(true, std::nullopt, true), QColor(16, 163, 127));
    row.resize(320, row.sizeHint().height());
    const QImage image = row.grab().toImage();
    bool orangeFound = false;
    // Searches the right half only and stops at the first hit. The bounds come from the image,
    // since a grab can hold more pixels than the widget's 320 points.
    for (int x = image.width() / 2; x < image.width() && !orangeFound; ++x) {
        for (int y = 0; y < image.height() && !orangeFound; ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // A band, not an exact match, because antialiasing blends the glyph edges. Full orange
            // (255, 149, 0) falls inside it; the accent (16, 163, 127) fails on red.
            orangeFound = pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 190 &&
                          pixel.blue() < 80;
        }
    }
    EXPECT_TRUE(orangeFound);
}

struct CreditsSurfaceCase {
    const char* name;
    QColor window;
};

const CreditsSurfaceCase kCreditsSurfaceCases[] = {
    {"Light", QColor(Qt::white)},
    {"Dark", QColor(30, 30, 30)},
};

// Painting through a widget and straight into an image may round one step apart.
bool creditsPixelNear(const QColor& a, const QColor& b)
{
    // Allows two steps per channel: 30 against 32 passes, 30 against 33 fails. Alpha is not
    // compared.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

class CodexCreditsRowSurfaceTest : public ::quillmere::testing::TableTest<CreditsSurfaceCase> {};

// The row sits on the cards' shared surface: in the dark look its top and bottom edges carry
// the faint highlight and the shaded border, not a flat line.
TABLE_TEST_P(CodexCreditsRowSurfaceTest, IsDrawnOnTheSharedCardSurface)
{
    QPalette palette;
    palette.setColor(QPalette::Window, GetParam().window);
    CodexCreditsRow row(codexCreditsOf(false, QStringLiteral("1250"), false), QColor(16, 163, 127));
    row.setPalette(palette);
    row.resize(320, row.sizeHint().height());
    const QImage drawn = row.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    QImage expected(drawn.size(), QImage::Format_ARGB32);
    expected.fill(drawn.pixelColor(0, 0)); // outside the rounded corner: what lies below
    QPainter painter(&expected);
    // Paints the reference with the same palette and size as the row, so a difference comes from
    // the surface and not from its inputs.
    ui::kit::GlassCardBackground{14.0}.paint(painter, QRectF(0, 0, 320, drawn.height()), palette,
                                             1.0);
    // Painting has to end before the image is read.
    painter.end();
    const int middle = drawn.width() / 2;
    // Samples the outermost lines and those two pixels further in, at top and bottom, where the
    // edge shading lies clear of the row's text.
    for (const int y : {0, 2, drawn.height() - 3, drawn.height() - 1}) {
        EXPECT_TRUE(creditsPixelNear(drawn.pixelColor(middle, y), expected.pixelColor(middle, y)))
            << "row " << y << ": " << drawn.pixelColor(middle, y).name().toStdString() << " for "
            << expected.pixelColor(middle, y).name().toStdString();
    }
    // The same comparison for the left edge, halfway down and so away from the rounded corners.
    EXPECT_TRUE(creditsPixelNear(drawn.pixelColor(0, drawn.height() / 2),
                                 expected.pixelColor(0, drawn.height() / 2)));
}

INSTANTIATE_TABLE(Cases, CodexCreditsRowSurfaceTest, kCreditsSurfaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::popover
