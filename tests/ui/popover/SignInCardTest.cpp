#include "ui/popover/SignInCard.h"

#include "base/Clock.h"
#include "support/TableTest.h"
#include "support/TextInk.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quillmere::ui::popover {
namespace {

void settleSignInCard()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

class SignInCardTest : public ::testing::Test {
protected:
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

    base::ManualClock m_clock;
    int m_signIns = 0;
    int m_copies = 0;
};

TEST_F(SignInCardTest, WithoutAReportActionThereIsNoLink)
{
    SignInCard card(content(false), m_clock);
    EXPECT_EQ(card.reportLink(), nullptr);
    EXPECT_FALSE(card.signInButton()->isFlat()); // bordered
    card.signInButton()->click();
    EXPECT_EQ(m_signIns, 1);
}

TEST_F(SignInCardTest, SitsOnTheCardsOwnSurfaceWithoutATint)
{
    SignInCard card(content(true), m_clock);
    card.resize(300, card.sizeHint().height());
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    card.render(&image);
    // In the padding left of the symbol: the surface shows, neither orange nor any other hue.
    const QColor surface = image.pixelColor(6, card.height() / 2);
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
    m_clock.advance(3.9);
    settleSignInCard();
    EXPECT_TRUE(card.reportCopied());
    m_clock.advance(0.1);
    settleSignInCard();
    EXPECT_FALSE(card.reportCopied());
    EXPECT_EQ(card.reportLink()->text(),
              QStringLiteral("Still stuck? Copy a report for your agent"));
}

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
    const QColor surface = image.pixelColor(link.left() - 2, link.center().y());
    const QColor ink = c.copied ? card.palette().color(QPalette::WindowText)
                                : card.palette().color(QPalette::Highlight);
    EXPECT_NEAR(quillmere::testing::textInk(image, link, surface, ink), c.ink, 0.08);
}

INSTANTIATE_TABLE(Cases, ReportLinkLookTest, kReportLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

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
