/*
 * Builds a sign-in card on a hand-driven clock, presses its button and report link, and checks the
 * texts, sizes and pixels that result. The shared fixture supplies content whose callbacks only
 * raise counters, so a test can tell that a press got through. The confirmation shown after
 * copying a report runs on that clock, so a test moves the clock, lets the event loop run and only
 * then looks at the card. The link's colour and wrapping are measured in rendered images, with one
 * table row for each state or width.
 */
#include "ui/popover/SignInCard.h"

#include "base/Clock.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/TextInk.h"
#include "ui/kit/CardStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quillmere::ui::popover {
namespace {

// Gives queued work, and whatever that work queues in turn, three passes of the event loop. Call
// it after a press, a show or a clock step and before reading the card.
void settleSignInCard()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

class SignInCardTest : public ::testing::Test {
protected:
    // Without a report the copy callback stays empty, and that alone decides whether the card has
    // a link. Both callbacks capture the fixture, so a card must not outlive its test; the tests
    // here keep their cards on the stack.
    SignInCard::Content content(bool withReport)
    {
        SignInCard::Content made;
        made.title = QStringLiteral("Reconnect Claude Code");
        made.text = QStringLiteral("Claude Code is signed out on this computer.");
        made.symbol = QStringLiteral("exclamationmark.triangle.fill");
        made.buttonTitle = QStringLiteral("Sign in to Claude Code");
        made.signIn = [this] { ++m_signIns; };
        if (withReport) {
            made.copyAgentReport = [this] { ++m_copies; };
        }
        return made;
    }

    // Time moves only when a test advances it, so no test has to wait in real time for the
    // confirmation to end.
    base::ManualClock m_clock;
    int m_signIns = 0;
    int m_copies = 0;
};

TEST_F(SignInCardTest, WithoutAReportActionThereIsNoLink)
{
    SignInCard card(content(false), m_clock);
    // The link must not exist at all, rather than exist and be hidden.
    EXPECT_EQ(card.reportLink(), nullptr);
    EXPECT_FALSE(card.signInButton()->isFlat()); // bordered
    card.signInButton()->click();
    EXPECT_EQ(m_signIns, 1);
}

TEST_F(SignInCardTest, SitsOnTheCardsOwnSurfaceWithoutATint)
{
    SignInCard card(content(true), m_clock);
    // The card is rendered without being shown, so nothing else gives it a size.
    card.resize(300, card.sizeHint().height());
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    card.render(&image);
    // In the padding left of the symbol: the surface shows, neither orange nor any other hue.
    const QColor surface = image.pixelColor(6, card.height() / 2);
    // A grey has equal red, green and blue. Three levels of slack absorb rounding, while an orange
    // wash would lift red well above blue.
    EXPECT_LE(std::abs(surface.red() - surface.blue()), 3) << surface.name().toStdString();
    EXPECT_LE(std::abs(surface.red() - surface.green()), 3) << surface.name().toStdString();
    EXPECT_EQ(card.layout()->contentsMargins(), QMargins(11, 9, 11, 9));
}

TEST_F(SignInCardTest, TheSymbolSitsCentredInAnEighteenPointSquare)
{
    SignInCard card(content(false), m_clock);
    card.resize(300, card.sizeHint().height());
    card.show();
    settleSignInCard();
    auto* symbol = card.findChild<QWidget*>(QStringLiteral("signInSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->parentWidget()->size(), QSize(18, 18));
    // 15 points in 18: a point and a half on each side, drawn from the first whole point.
    EXPECT_EQ(symbol->geometry(), QRect(1, 1, 15, 15));
    // Level with the title's top.
    EXPECT_EQ(symbol->parentWidget()->y(),
              card.findChild<QWidget*>(QStringLiteral("signInTitle"))->y());
}

TEST_F(SignInCardTest, TheConfirmationLastsFourSecondsFromThePress)
{
    SignInCard card(content(true), m_clock);
    ASSERT_NE(card.reportLink(), nullptr);
    EXPECT_EQ(card.reportLink()->text(),
              QStringLiteral("Still stuck? Copy a report for your agent"));
    card.reportLink()->click();
    settleSignInCard();
    EXPECT_EQ(m_copies, 1);
    EXPECT_EQ(card.reportLink()->text(),
              QStringLiteral("Copied. Paste it into Claude Code or Codex."));
    // The clock stops just short of the limit first. The next step brings the total to 4.0, where
    // the confirmation must already be gone, so the fourth second itself is outside it.
    m_clock.advance(3.9);
    settleSignInCard();
    EXPECT_TRUE(card.reportCopied());
    m_clock.advance(0.1);
    settleSignInCard();
    EXPECT_FALSE(card.reportCopied());
    EXPECT_EQ(card.reportLink()->text(),
              QStringLiteral("Still stuck? Copy a report for your agent"));
}

// One state of the link, with the strength its text must reach when measured against the colour
// the test picks for that state.
struct ReportLookCase {
    const char* name;
    bool copied;
    double ink; // of the text colour; the accent for the offer
};

const ReportLookCase kReportLookCases[] = {
    {"OfferInTheAccent", false, 1.0},
    {"ConfirmationInTheSecondaryColour", true, 0.6},
};

class ReportLinkLookTest : public SignInCardTest,
                           public ::quillmere::testing::TableRow<ReportLookCase> {};

TABLE_TEST_P(ReportLinkLookTest, DrawsTheLinkInItsColour)
{
    const ReportLookCase& c = GetParam();
    SignInCard card(content(true), m_clock);
    // The confirmation is switched on before the card is sized, so that the height fits the text
    // drawn. The clock then stands still, so the confirmation cannot run out before the render.
    if (c.copied) {
        card.copyReport();
        settleSignInCard();
    }
    card.resize(300, card.sizeHint().height());
    card.show();
    settleSignInCard();
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    card.render(&image);
    const QRect link = card.reportLink()->geometry();
    // Taken two pixels left of the link, where no letter reaches, as the background against which
    // the ink is measured.
    const QColor surface = image.pixelColor(link.left() - 2, link.center().y());
    const QColor ink = c.copied ? card.palette().color(QPalette::WindowText)
                                : card.palette().color(QPalette::Highlight);
    // The tolerance keeps the two states apart: the offer needs at least 0.92 and the confirmation
    // at most 0.68.
    EXPECT_NEAR(quillmere::testing::textInk(image, link, surface, ink), c.ink, 0.08);
}

INSTANTIATE_TABLE(Cases, ReportLinkLookTest, kReportLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The report link is as wide as the card's content and its text wraps there, each line at the
// trailing edge: at 200 points the offer takes two lines, at 300 one, ending at the right.
struct ReportWrapCase {
    const char* name;
    int width;
    int lines;
};

const ReportWrapCase kReportWrapCases[] = {
    {"NarrowCardWraps", 200, 2},
    {"WideCardKeepsOneLine", 300, 1},
};

class ReportLinkWrapTest : public SignInCardTest,
                           public ::quillmere::testing::TableRow<ReportWrapCase> {};

TABLE_TEST_P(ReportLinkWrapTest, TakesTheFullWidthAndWrapsAtTheTrailingEdge)
{
    const ReportWrapCase& c = GetParam();
    for (const bool dark : {false, true}) {
        // The host is declared before the card so that it is destroyed after it. The card then
        // leaves its parent first; in the other order the host would try to delete an object that
        // lives on the stack.
        QWidget host;
        if (dark) {
            host.setPalette(kit::darkPalette());
        }
        SignInCard card(content(true), m_clock, &host);
        // The height has to be asked for at this width, because a wrapped link makes the card
        // taller.
        card.resize(c.width, card.heightForWidth(c.width));
        host.resize(card.size());
        host.show();
        settleSignInCard();
        const QAbstractButton* link = card.reportLink();
        ASSERT_NE(link, nullptr);
        // The card's 11 points of padding on either side.
        EXPECT_EQ(link->geometry().left(), 11);
        EXPECT_EQ(link->width(), c.width - 22);
        const QFontMetrics metrics(link->font());
        // Line spacing is a line's height plus the leading, and the last line has no leading after
        // it. With a height of 12 and a leading of 2, two lines take 2 * 14 - 2 = 26.
        EXPECT_EQ(link->height(), c.lines * metrics.lineSpacing() - metrics.leading());
        // The ink of every line reaches the trailing edge; the narrow card's first line leaves
        // room at the leading one.
        QImage image(card.size(), QImage::Format_ARGB32);
        image.fill(host.palette().color(QPalette::Window));
        card.render(&image);
        const QRect area = link->geometry();
        const QColor ground = image.pixelColor(area.left() - 4, area.center().y());
        // Both start outside the image, so the first inked pixel replaces them. If nothing is
        // drawn, rightmost stays at -1 and the trailing-edge check fails.
        int rightmost = -1;
        int leftmost = image.width();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The absolute difference finds dark text on light and light text on dark alike.
                // The threshold of 40 passes over the faintest smoothed edges of the letters.
                if (std::abs(qGray(image.pixel(x, y)) - qGray(ground.rgb())) > 40) {
                    rightmost = std::max(rightmost, x);
                    leftmost = std::min(leftmost, x);
                }
            }
        }
        // QRect::right() is the last column inside the link. Three pixels of slack leave room for
        // the blank margin a glyph may carry.
        EXPECT_GE(rightmost, area.right() - 3) << dark;
        EXPECT_GT(leftmost, area.left()) << dark;
        EXPECT_GT(quillmere::testing::textInk(image, area, ground,
                                              card.palette().color(QPalette::Highlight)),
                  0.85)
            << dark;
        // Case and look both go into the file name, so the four renders do not overwrite one
        // another.
        EXPECT_TRUE(image.save(quillmere::testing::renderFile(
            QStringLiteral("sign-in-card-report-%1%2.png")
                .arg(QString::fromLatin1(c.name), dark ? QStringLiteral("-dark") : QString()))));
    }
}

INSTANTIATE_TABLE(Cases, ReportLinkWrapTest, kReportWrapCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A second press neither restarts nor extends the confirmation. Pressed at 0 and again at 2
// seconds, it is over at 4, not at 6, although the copy callback has run both times.
TEST_F(SignInCardTest, AnEarlierPressStillEndsTheConfirmation)
{
    SignInCard card(content(true), m_clock);
    card.copyReport();
    settleSignInCard();
    m_clock.advance(2.0);
    settleSignInCard();
    card.copyReport();
    settleSignInCard();
    m_clock.advance(2.0); // four seconds after the first press
    settleSignInCard();
    EXPECT_FALSE(card.reportCopied());
    EXPECT_EQ(m_copies, 2);
}

} // namespace
} // namespace quillmere::ui::popover
