/*
 * Checks a card that sets out a month's totals in four columns, from its texts and colours to its
 * fonts, alignment and counting. The tests build their own cards from a Totals and find the labels
 * by object name: `hermes` or `hermesHeader` followed by the column. A card shows its figures at
 * once unless countFrom() is given other totals that were shown before; the caller keeps those in
 * an optional, which countFrom() updates for the next card.
 */
#include "ui/popover/HermesUsageCard.h"

#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spring.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

namespace HermesUsage = providers::hermes::HermesUsage;

// A missing label gives a marker text and not an empty one, so a failure message tells a wrong
// name from a blank cell.
QString hermesCellText(const HermesUsageCard& card, const char* name)
{
    const auto* label = card.findChild<QLabel*>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// For labels the card is known to have: unlike hermesCellText() it has no fallback for a name that
// is not found.
QColor hermesCellColor(const HermesUsageCard& card, const char* name)
{
    return card.findChild<QLabel*>(QString::fromUtf8(name))->palette().color(QPalette::WindowText);
}

TEST(HermesUsageCardTest, ShowsTheMonthsFigures)
{
    // The order is input, output, cache, cost and total; 1,260,000 and 48,000 make the 1,308,000
    // at the end. 1.26 million is rounded to 1.3M.
    const HermesUsageCard card(HermesUsage::Totals{1'260'000, 48'000, 0, 0.004, 1'308'000});
    EXPECT_EQ(hermesCellText(card, "hermesTitle"), QStringLiteral("Hermes Agent"));
    EXPECT_EQ(hermesCellText(card, "hermesHeaderInput"), QStringLiteral("Input"));
    EXPECT_EQ(hermesCellText(card, "hermesHeaderCost"), QStringLiteral("Cost"));
    EXPECT_EQ(hermesCellText(card, "hermesInput"), QStringLiteral("1.3M"));
    EXPECT_EQ(hermesCellText(card, "hermesOutput"), QStringLiteral("48.0k"));
    EXPECT_EQ(hermesCellText(card, "hermesCache"), QStringLiteral("0"));
    EXPECT_EQ(hermesCellText(card, "hermesCost"), QStringLiteral("<$0.01"));
    EXPECT_EQ(hermesCellText(card, "hermesNote"), QStringLiteral("Not counted in Token Usage"));
    EXPECT_TRUE(card.toolTip().startsWith(QStringLiteral("Hermes Agent on this computer")));
    // An empty cache cell fades; the figures beside it do not.
    EXPECT_LT(hermesCellColor(card, "hermesCache").alphaF(),
              hermesCellColor(card, "hermesInput").alphaF());
}

TEST(HermesUsageCardTest, ZeroCostIsAPlainAmount)
{
    // A cost of exactly zero is no fraction of a cent, so it reads $0.00 and not <$0.01. With 5 in
    // the cache cell, the fading of the test above must not happen.
    const HermesUsageCard card(HermesUsage::Totals{10, 20, 5, 0.0, 35});
    EXPECT_EQ(hermesCellText(card, "hermesCost"), QStringLiteral("$0.00"));
    EXPECT_EQ(hermesCellColor(card, "hermesCache"), hermesCellColor(card, "hermesInput"));
}

TEST(HermesUsageCardTest, FiguresLineUpUnderTheirHeaders)
{
    HermesUsageCard card(HermesUsage::Totals{900'000, 12'000, 850'000, 3.21, 1'762'000});
    card.resize(300, card.sizeHint().height());
    // The card is never shown, so it is this rendering that makes its layout place the labels; the
    // geometry compared below depends on it.
    const QImage image = card.grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("hermes-card.png")));
    ASSERT_FALSE(image.isNull());
    for (const char* column : {"Input", "Output", "Cache", "Cost"}) {
        const auto* header =
            card.findChild<QLabel*>(QStringLiteral("hermesHeader") + QLatin1StringView(column));
        const auto* figure =
            card.findChild<QLabel*>(QStringLiteral("hermes") + QLatin1StringView(column));
        ASSERT_TRUE(header && figure);
        EXPECT_EQ(header->geometry().right(), figure->geometry().right()) << column;
    }
}

// The month's figures set their digits in cells of one width, so they hold still while they
// count, and each shows whole.
TEST(HermesUsageCardTest, FiguresSetTheirDigitsInCells)
{
    HermesUsageCard card(HermesUsage::Totals{900'000, 12'000, 850'000, 3.21, 1'762'000});
    card.resize(300, card.sizeHint().height());
    for (const char* column : {"Input", "Output", "Cache", "Cost"}) {
        const auto* figure =
            card.findChild<kit::ElidedLabel*>(QStringLiteral("hermes") + QLatin1StringView(column));
        ASSERT_NE(figure, nullptr) << column;
        EXPECT_TRUE(figure->hasMonospacedDigits()) << column;
        // Equal texts mean that nothing was elided at this width.
        EXPECT_EQ(figure->shownText(), figure->text()) << column;
    }
}

TEST(HermesUsageCardTest, NewTotalsCountFromTheOldAlongACriticallyDampedSpring)
{
    // The totals last shown, handed from card to card. Empty means that no card came before, so
    // there is nothing to count from.
    std::optional<HermesUsage::Totals> shown;
    HermesUsageCard first(HermesUsage::Totals{0, 0, 0, 0.0, 0});
    first.countFrom(shown);
    EXPECT_FALSE(first.isCounting()); // a first card shows its figures at once
    EXPECT_EQ(shown, first.totals());

    HermesUsageCard same(HermesUsage::Totals{0, 0, 0, 0.0, 0});
    same.countFrom(shown);
    EXPECT_FALSE(same.isCounting());

    HermesUsageCard moved(HermesUsage::Totals{100, 200, 50, 4.0, 350});
    // countFrom() stores the new totals in `shown` as soon as counting starts, not when it ends,
    // so a card built halfway would count from these and not from the figure on screen.
    moved.countFrom(shown);
    EXPECT_TRUE(moved.isCounting());
    EXPECT_EQ(shown, moved.totals());
    auto* count = moved.findChild<kit::SpringAnimation*>();
    ASSERT_NE(count, nullptr);
    EXPECT_DOUBLE_EQ(count->spring().response, 0.32);
    EXPECT_DOUBLE_EQ(count->spring().dampingFraction, 1.0);
    EXPECT_EQ(hermesCellText(moved, "hermesInput"), QStringLiteral("0"));
    // 0.1 s in, a spring of 0.32 s with no overshoot has gone 1 - e^-1.96 * 2.96 = 58.4 % of
    // the way.
    count->setCurrentTime(100);
    // The time is set by hand, so no event loop is needed. Of 100, 200, 50 and 4.0 the 58.4 % are
    // 58.4, 116.8, 29.2 and 2.336, each rounded to what its cell can show.
    EXPECT_EQ(hermesCellText(moved, "hermesInput"), QStringLiteral("58"));
    EXPECT_EQ(hermesCellText(moved, "hermesOutput"), QStringLiteral("117"));
    EXPECT_EQ(hermesCellText(moved, "hermesCache"), QStringLiteral("29"));
    EXPECT_EQ(hermesCellText(moved, "hermesCost"), QStringLiteral("$2.34"));
    count->setCurrentTime(count->duration());
    EXPECT_EQ(hermesCellText(moved, "hermesInput"), QStringLiteral("100"));
    EXPECT_EQ(hermesCellText(moved, "hermesCost"), QStringLiteral("$4.00"));
    EXPECT_FALSE(moved.isCounting());
}

// Every text in its size (points, as the rest of the popover) and weight.
struct HermesFontCase {
    const char* name;
    double points;
    QFont::Weight weight;
};

const HermesFontCase kHermesFontCases[] = {
    {"hermesTitle", 9, QFont::Medium},        {"hermesHeaderInput", 9, QFont::Medium},
    {"hermesHeaderOutput", 9, QFont::Medium}, {"hermesHeaderCache", 9, QFont::Medium},
    {"hermesHeaderCost", 9, QFont::Medium},   {"hermesInput", 10, QFont::Normal},
    {"hermesCost", 10, QFont::Normal},        {"hermesMonth", 10, QFont::Normal},
    {"hermesNote", 9, QFont::Normal},
};

TEST(HermesUsageCardTest, TextsKeepTheirSizes)
{
    const HermesUsageCard card(HermesUsage::Totals{10, 20, 5, 0.5, 35});
    for (const HermesFontCase& c : kHermesFontCases) {
        const auto* label = card.findChild<QLabel*>(QString::fromUtf8(c.name));
        ASSERT_NE(label, nullptr) << c.name;
        // pointSizeF() gives -1 for a font set in pixels, so this also holds the card to sizes in
        // points.
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), c.points) << c.name;
        EXPECT_EQ(label->font().weight(), c.weight) << c.name;
    }
}

// "This Month" in a cell narrower than it: first its font gives way, down to 80 %, then it is cut.
struct HermesMonthCase {
    const char* name;
    double room;  // the cell's width, as a share of the label's whole width
    double least; // the font's size as drawn, as a share of its own: at least this much
    double most;  // and at most this much
    bool cut;
};

// At 0.9 of its width the text fits once its font is 0.9 or less. At 0.6 the font stops at 0.8,
// which is still too wide, so the rest has to be cut.
const HermesMonthCase kHermesMonthCases[] = {
    {"Fits", 1.2, 1.0, 1.0, false},
    {"ShrinksToFit", 0.9, 0.8, 0.9, false},
    {"ShrinksNoFurtherThanFourFifths", 0.6, 0.8, 0.8, true},
};

class HermesMonthTest : public ::testing::TestWithParam<HermesMonthCase> {};

TEST_P(HermesMonthTest, ShrinksBeforeItIsCut)
{
    const HermesMonthCase& c = GetParam();
    HermesUsageCard card(HermesUsage::Totals{1, 2, 3, 0.5, 6});
    auto* month = card.findChild<kit::ElidedLabel*>(QStringLiteral("hermesMonth"));
    ASSERT_NE(month, nullptr);
    // Measured with the label's own font, before any shrinking. The cell's width is cut to whole
    // pixels, so it can be a fraction narrower than the share asked for.
    const double whole = QFontMetricsF(month->font()).horizontalAdvance(month->text());
    month->setFixedWidth(static_cast<int>(whole * c.room));
    const double scale = month->shownFont().pointSizeF() / month->font().pointSizeF();
    EXPECT_GE(scale, c.least - 0.001);
    EXPECT_LE(scale, c.most + 0.001);
    EXPECT_EQ(month->shownText() != QStringLiteral("This Month"), c.cut)
        << qPrintable(month->shownText());
}

INSTANTIATE_TEST_SUITE_P(Cases, HermesMonthTest, ::testing::ValuesIn(kHermesMonthCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::popover
