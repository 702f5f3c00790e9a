/*
 * Checks the card of token figures on two levels: static functions that turn a detail into badges,
 * labels, tooltips and a signature, and built cards whose child widgets, sizes and pixels are read
 * back. Many tests start from the same breakdown of three named models and one marker, often
 * joined by cache rates for a period. The signature condenses the figures into lists, and a new
 * card compares its own with the one shown before to decide whether to fade in. Several tests also
 * save their render for viewing.
 */
#include "ui/popover/TokenDetailCard.h"

#include "support/DigitCells.h"
#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/popover/ModelShareBadge.h"

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::ui::popover {
namespace {

using providers::CacheHitRate::ModelRate;
using providers::CacheHitRate::Summary;
using Badge = TokenDetailCard::ModelBadgeItem;

// Two of the ids end in a date and one does not. The card shows them as Opus 4.1, Sonnet 4.5 and
// Haiku 4.5, so the date has to drop out of the name.
const QString kOpus = QStringLiteral("claude-opus-4-1-20250805");
const QString kSonnet = QStringLiteral("claude-sonnet-4-5");
const QString kHaiku = QStringLiteral("claude-haiku-4-5-20251001");

TokenDetail breakdown()
{
    TokenDetail detail;
    detail.modelBreakdown = {
        {kOpus, 990}, {kSonnet, 9}, {kHaiku, 1}, {QStringLiteral("<synthetic>"), 5000}};
    return detail;
}

// The rate 0.876 is expected as 87 in the badges, so percentages are cut and not rounded. The low
// flag is plain input here and is not worked out from the rate.
Summary rates(const QString& period)
{
    Summary summary;
    summary.period = period;
    summary.rates = {ModelRate{kOpus, 0.876, false}, ModelRate{kSonnet, 0.40, true}};
    summary.usual = 0.913;
    return summary;
}

TEST(TokenDetailCardTest, SharesLeaveOutMarkersAndNameTheSmallModels)
{
    // Without cache rates, a model under 1 % gets no badge of its own and is only named in the
    // list checked below.
    const QList<Badge> badges = TokenDetailCard::badges(breakdown());
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges.first(), (Badge{kOpus, QStringLiteral("99%"), std::nullopt, false}));
    EXPECT_EQ(TokenDetailCard::underOnePercent(breakdown().modelBreakdown),
              (QStringList{QStringLiteral("Sonnet 4.5"), QStringLiteral("Haiku 4.5")}));
}

TEST(TokenDetailCardTest, CacheRatesJoinTheShareBadgesOrFollowThem)
{
    TokenDetail detail = breakdown();
    detail.cacheHits = rates(QStringLiteral("Today"));
    // A cache rate earns Sonnet a badge despite its 0.9 % share, which then reads "<1%". Haiku has
    // neither a full percent nor a rate and stays out.
    EXPECT_EQ(TokenDetailCard::badges(detail),
              (QList<Badge>{Badge{kOpus, QStringLiteral("99%"), 87, false},
                            Badge{kSonnet, QStringLiteral("<1%"), 40, true}}));

    // With no breakdown left, the rates alone make the badges, and these carry no share.
    detail.modelBreakdown.clear();
    EXPECT_EQ(TokenDetailCard::badges(detail),
              (QList<Badge>{Badge{kOpus, std::nullopt, 87, false},
                            Badge{kSonnet, std::nullopt, 40, true}}));
}

// A period as the summary names it, with the short label and the longer help text that must come
// of it.
struct PeriodCase {
    const char* name;
    const char* period;
    // With no value the help text ends after its first sentence, without a usual rate.
    std::optional<double> usual;
    const char* label;
    const char* help;
};

const PeriodCase kPeriodCases[] = {
    {"Today", "Today", 0.913, "cache hits today",
     "Cache hits: share of input read from the prompt cache, today. Your usual rate over the last "
     "30 days: 91%."},
    {"LastSevenDaysWithoutUsual", "Last 7 Days", std::nullopt, "cache hits 7 days",
     "Cache hits: share of input read from the prompt cache, last 7 days."},
};

class TokenDetailCardPeriodTest : public ::quillmere::testing::TableTest<PeriodCase> {};

TABLE_TEST_P(TokenDetailCardPeriodTest, NamesThePeriodOfTheCacheFigures)
{
    Summary summary = rates(QString::fromLatin1(GetParam().period));
    // Overrides the usual rate that the helper filled in, since the second case needs it absent.
    summary.usual = GetParam().usual;
    EXPECT_EQ(TokenDetailCard::cacheLabel(summary), QString::fromUtf8(GetParam().label));
    EXPECT_EQ(TokenDetailCard::cacheHelp(summary), QString::fromUtf8(GetParam().help));
}

INSTANTIATE_TABLE(Periods, TokenDetailCardPeriodTest, kPeriodCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Gathers the labels at any depth and reads their full text, not what is drawn. A text that is cut
// on screen still counts as present.
QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

TEST(TokenDetailCardTest, RowsFollowThePeriodsGivenAndTheModelLineStandsInForShares)
{
    // The month is never set, yet its row is expected; the last seven days are left unset too and
    // must have no row.
    TokenDetail detail;
    detail.today = TokenPeriod{1200, 300, 0, 1.5};
    detail.last30 = TokenPeriod{5000000, 40000, 900000, 42.0};
    detail.model = kOpus;
    const TokenDetailCard card(detail, nullptr);
    const QStringList texts = labelTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Today")));
    EXPECT_TRUE(texts.contains(QStringLiteral("This Month")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Last 30 Days")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Last 7 Days")));
    const QLabel* model = card.findChild<QLabel*>(QStringLiteral("modelName"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->text(), QStringLiteral("Opus 4.1"));
    EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("tokenDivider")), nullptr);
    // The breakdown is empty, so there are no shares to show and the single model's name takes
    // their place.
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("shareSection")), nullptr);
    EXPECT_TRUE(card.findChildren<ModelShareBadge*>().isEmpty());
}

TEST(TokenDetailCardTest, DrawsSharesCacheHitsAndTheLowRateWarning)
{
    TokenDetail detail = breakdown();
    detail.today = TokenPeriod{1200, 300, 5000, 1.5};
    detail.cacheHits = rates(QStringLiteral("Today"));
    TokenDetailCard card(detail, nullptr);
    const QList<ModelShareBadge*> badges = card.findChildren<ModelShareBadge*>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->name(), QStringLiteral("Opus 4.1"));
    EXPECT_EQ(badges[0]->share(), QStringLiteral("99%"));
    EXPECT_EQ(badges[0]->cacheHits(), 87);
    EXPECT_FALSE(badges[0]->isCacheLow());
    EXPECT_EQ(badges[1]->name(), QStringLiteral("Sonnet 4.5"));
    EXPECT_EQ(badges[1]->share(), QStringLiteral("<1%"));
    EXPECT_EQ(badges[1]->cacheHits(), 40);
    EXPECT_TRUE(badges[1]->isCacheLow());
    // Both badges carry the same first line, and it names Sonnet even though Sonnet has a badge
    // here. The line break at the end shows that the cache help follows.
    for (const ModelShareBadge* badge : badges) {
        EXPECT_TRUE(
            badge->toolTip().startsWith(QStringLiteral("Under 1%: Sonnet 4.5, Haiku 4.5\n")))
            << badge->toolTip().toStdString();
    }
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("modelName")), nullptr);
    // One low rate among the two, Sonnet's, is enough to bring up the warning.
    EXPECT_NE(card.findChild<QLabel*>(QStringLiteral("cacheWarning")), nullptr);
    const QLabel* cacheLabel = card.findChild<QLabel*>(QStringLiteral("cacheLabel"));
    ASSERT_NE(cacheLabel, nullptr);
    EXPECT_EQ(cacheLabel->text(), QStringLiteral("cache hits today"));
    EXPECT_TRUE(labelTexts(card).contains(QStringLiteral("share this month")));

    // The width is fixed first so that adjustSize works out the height for 340 points.
    card.setFixedWidth(340);
    card.adjustSize();
    const QImage image = card.grab().toImage();
    EXPECT_GT(image.height(), 80);
    image.save(quillmere::testing::renderFile(QStringLiteral("token-detail-card.png")));
}

// Returns the first label with exactly this text, or null if there is none, so callers must check
// before using it.
const QLabel* labelWithText(const QWidget& widget, const QString& text)
{
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

struct SmallPrintCase {
    const char* name;
    const char* text; // the label's text, or its object name when it starts with '#'
};

const SmallPrintCase kSmallPrintCases[] = {
    {"ColumnTitle", "Input"},       {"CostTitle", "Cost"},
    {"Footnote", "#tokenFootnote"}, {"Legend", "share this month"},
    {"CacheLabel", "#cacheLabel"},  {"CacheWarning", "#cacheWarning"},
};

class TokenDetailSmallPrintTest : public ::quillmere::testing::TableTest<SmallPrintCase> {};

// The card's small print is set at 9 points, drawn as the rest of the popover draws points.
TABLE_TEST_P(TokenDetailSmallPrintTest, IsDrawnAtNinePoints)
{
    // Fills in the breakdown, a low cache rate and the footnote together, because the labels named
    // in the table must all exist on this one card.
    TokenDetail detail = breakdown();
    detail.today = TokenPeriod{1200, 300, 5000, 1.5};
    detail.cacheHits = rates(QStringLiteral("Today"));
    detail.footnote = QStringLiteral("Thinking tokens are estimated.");
    const TokenDetailCard card(detail, nullptr);
    const QString text = QString::fromLatin1(GetParam().text);
    const QLabel* label =
        text.startsWith(u'#') ? card.findChild<QLabel*>(text.mid(1)) : labelWithText(card, text);
    ASSERT_NE(label, nullptr);
    // Compared in pixels of the font actually in use, since the size asked for and the size drawn
    // may differ.
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), quillmere::testing::screenPixels(9));
}

INSTANTIATE_TABLE(Cases, TokenDetailSmallPrintTest, kSmallPrintCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A badge is as tall as a 9-point line and its padding of 2 above and below.
TEST(TokenDetailCardTest, ABadgeIsDrawnAtNinePoints)
{
    // The application's own font at 9 points serves as the yardstick for the badge's height.
    QFont nine = QApplication::font();
    nine.setPointSizeF(9.0);
    ModelShareBadge badge(QStringLiteral("Opus 4.1"), QStringLiteral("99%"), 87, false);
    EXPECT_EQ(QFontInfo(ModelShareBadge::textFont(QFont::Normal)).pixelSize(),
              quillmere::testing::screenPixels(9));
    badge.resize(badge.sizeHint());
    EXPECT_EQ(badge.grab().toImage().height(), 2 + QFontMetrics(nine).height() + 2);
}

// Each period's name keeps to its 74-point column: it shrinks to 80 % before it is cut. The
// whole card is drawn in both looks for a look by eye.
TEST(TokenDetailCardTest, PeriodNamesShrinkInTheirColumnBeforeTheyAreCut)
{
    // All four periods are given, so that the column holds each of the four names at once.
    TokenDetail detail = breakdown();
    detail.today = TokenPeriod{1200, 300, 5000, 1.5};
    detail.last7 = TokenPeriod{45000, 9000, 120000, 12.25};
    detail.month = TokenPeriod{210000, 40000, 900000, 48.0};
    detail.last30 = TokenPeriod{230000, 41000, 990000, 51.5};
    detail.cacheHits = rates(QStringLiteral("Today"));
    detail.footnote = QStringLiteral("Thinking tokens are estimated from the text.");
    for (const bool dark : {false, true}) {
        QWidget host;
        quillmere::testing::setLook(host, dark);
        // Owned by the host, which deletes it at the end of each pass.
        auto* card = new TokenDetailCard(detail, nullptr, &host);
        // heightForWidth is negative for a widget whose height does not depend on its width; the
        // size hint is used then.
        host.resize(300, card->heightForWidth(300) > 0 ? card->heightForWidth(300)
                                                       : card->sizeHint().height());
        card->setGeometry(host.rect());
        host.show();
        QCoreApplication::processEvents();
        const QList<kit::ElidedLabel*> names =
            card->findChildren<kit::ElidedLabel*>(QStringLiteral("periodLabel"));
        ASSERT_EQ(names.size(), 4);
        for (const kit::ElidedLabel* name : names) {
            EXPECT_EQ(name->width(), 74) << name->text().toStdString();
            // The shown text equals the full one, so the name may have shrunk but was not cut.
            EXPECT_EQ(name->shownText(), name->text());
            // The tiny allowance covers rounding in the product, so a name shrunk to exactly 80 %
            // still passes.
            EXPECT_GE(name->shownFont().pointSizeF(), name->font().pointSizeF() * 0.8 - 1e-9);
        }
        host.grab().toImage().save(
            quillmere::testing::renderFile(dark ? QStringLiteral("token-detail-card-300-dark.png")
                                                : QStringLiteral("token-detail-card-300.png")));
    }
}

TEST(TokenDetailCardTest, CacheRatesWithoutRowsLeaveOutTheShareLegend)
{
    TokenDetail detail;
    // Only rates are given. The badges appear without shares, and a legend that explains shares
    // would have nothing to refer to.
    detail.cacheHits = rates(QStringLiteral("Last 7 Days"));
    const TokenDetailCard card(detail, nullptr);
    EXPECT_FALSE(labelTexts(card).contains(QStringLiteral("share this month")));
    const QList<ModelShareBadge*> badges = card.findChildren<ModelShareBadge*>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->share(), std::nullopt);
    EXPECT_EQ(badges[1]->share(), std::nullopt);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("cacheLegend"))->toolTip(),
              QStringLiteral("Cache hits: share of input read from the prompt cache, last 7 days. "
                             "Your usual rate over the last 30 days: 91%."));
}

// Each flag adds one line to the tooltip. The small models come first, and the cache help follows
// after a line break when both are there.
struct BadgeTipCase {
    const char* name;
    bool smallModels;
    bool cacheHits;
    // The badge's own cache value. Rates in the detail are not enough: without this value the
    // badge leaves out the cache help, as the last case shows.
    std::optional<int> itemCache;
    const char* tip;
};

const BadgeTipCase kBadgeTipCases[] = {
    {"NeitherLine", false, false, std::nullopt, ""},
    {"SmallModelsOnly", true, false, std::nullopt, "Under 1%: Haiku 4.5"},
    {"CacheOnly", false, true, 87,
     "Cache hits: share of input read from the prompt cache, today. Your usual rate over the "
     "last 30 days: 91%."},
    {"BothLines", true, true, 87,
     "Under 1%: Haiku 4.5\nCache hits: share of input read from the prompt cache, today. Your "
     "usual rate over the last 30 days: 91%."},
    {"NoCacheValueNoHelp", true, true, std::nullopt, "Under 1%: Haiku 4.5"},
};

class TokenDetailBadgeTipTest : public ::quillmere::testing::TableTest<BadgeTipCase> {};

TABLE_TEST_P(TokenDetailBadgeTipTest, JoinsTheSmallModelsAndTheCacheHelp)
{
    const BadgeTipCase& c = GetParam();
    TokenDetail detail;
    detail.modelBreakdown = {{kOpus, 500}};
    // One token beside Opus's 500 is 1 of 501, about 0.2 %, which puts Haiku on the list of small
    // models.
    if (c.smallModels) {
        detail.modelBreakdown.insert(kHaiku, 1);
    }
    if (c.cacheHits) {
        detail.cacheHits = rates(QStringLiteral("Today"));
    }
    const Badge item{kOpus, QStringLiteral("99%"), c.itemCache, false};
    EXPECT_EQ(TokenDetailCard::badgeToolTip(detail, item), QString::fromUtf8(c.tip));
}

INSTANTIATE_TABLE(Cases, TokenDetailBadgeTipTest, kBadgeTipCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// What may follow the table, and whether a dividing line is then expected.
struct DividerCase {
    const char* name;
    bool rows;
    std::optional<QString> model;
    bool cacheHits;
    bool divider;
};

// The marker is a model without a display name. It puts nothing under the table, so it calls for
// no divider either.
const DividerCase kDividerCases[] = {
    {"NothingBelowTheTable", false, std::nullopt, false, false},
    {"ModelWithAName", false, QStringLiteral("claude-opus-4-1-20250805"), false, true},
    {"ModelWithoutAName", false, QStringLiteral("<synthetic>"), false, false},
    {"BreakdownRows", true, std::nullopt, false, true},
    {"CacheHitsAlone", false, std::nullopt, true, true},
};

class TokenDetailDividerTest : public ::quillmere::testing::TableTest<DividerCase> {};

TABLE_TEST_P(TokenDetailDividerTest, RulesOffTheTableOnlyWhenSomethingFollows)
{
    const DividerCase& c = GetParam();
    TokenDetail detail;
    if (c.rows) {
        detail.modelBreakdown = {{kOpus, 10}};
    }
    detail.model = c.model;
    if (c.cacheHits) {
        detail.cacheHits = rates(QStringLiteral("Today"));
    }
    const TokenDetailCard card(detail, nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("tokenDivider")) != nullptr, c.divider);
}

INSTANTIATE_TABLE(Cases, TokenDetailDividerTest, kDividerCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TokenDetailCardTest, FootnoteAndCostColumnFollowTheHost)
{
    TokenDetail detail;
    detail.today = TokenPeriod{10, 20, 30, 4.0};
    detail.footnote = QStringLiteral("Thinking tokens are estimated.");
    detail.thirdColumnTitle = QStringLiteral("Thinking");
    // Hiding the cost must take away both the column title and the figure, which 4.0 would
    // otherwise show as "$4.00".
    detail.showsCost = false;
    const TokenDetailCard card(detail, nullptr);
    const QStringList texts = labelTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Thinking")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Cost")));
    EXPECT_FALSE(texts.contains(QStringLiteral("$4.00")));
    const QLabel* note = card.findChild<QLabel*>(QStringLiteral("tokenFootnote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Thinking tokens are estimated."));

    // The changes are read by a second card built from the altered detail; the first one is left
    // as it was.
    detail.footnote.reset();
    detail.showsCost = true;
    const TokenDetailCard plain(detail, nullptr);
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("tokenFootnote")), nullptr);
    EXPECT_TRUE(labelTexts(plain).contains(QStringLiteral("Cost")));
    EXPECT_TRUE(labelTexts(plain).contains(QStringLiteral("$4.00")));
}

// Figures as wide as they come (six-digit counts, a seven-character cost) still leave a gap
// between the columns at the popover's width: no two texts of a row meet.
TEST(TokenDetailCardTest, ColumnsKeepTheirGapWhateverTheFigures)
{
    TokenDetail detail;
    const TokenPeriod wide{999'900'000, 888'800'000, 777'700'000, 999.99};
    detail.today = wide;
    detail.last7 = wide;
    detail.month = wide;
    detail.last30 = wide;
    TokenDetailCard card(detail, nullptr);
    card.resize(268,
                card.heightForWidth(268) > 0 ? card.heightForWidth(268) : card.sizeHint().height());
    // If the card's minimum is wider than 268, it is widened to that, so the columns are measured
    // at a width the card accepts.
    card.resize(std::max(card.width(), card.minimumSizeHint().width()), card.height());
    // The card is never shown, so styling and layout have to be forced. The table has a layout of
    // its own that must be activated too, or its cells could still have old positions.
    card.ensurePolished();
    card.layout()->activate();
    const QWidget* table = card.findChild<QWidget*>(QStringLiteral("tokenTable"));
    ASSERT_NE(table, nullptr);
    table->layout()->activate();
    // Twice the pixels at a device ratio of 2 gives the same layout in finer detail.
    QImage image(card.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    card.render(&image);
    image.save(quillmere::testing::renderFile(QStringLiteral("token-table-wide-figures.png")));
    // Each text's drawn extent in the table, by row.
    QMap<int, QList<std::pair<double, double>>> rows;
    for (const QLabel* label : table->findChildren<QLabel*>()) {
        const QRect cell = label->geometry();
        // A period's name is drawn shrunk to its column where it needs to be.
        const auto* shrinking = dynamic_cast<const kit::ElidedLabel*>(label);
        // A period's name is measured as it is shown, in its shrunken font. The other labels are
        // measured by their full text in their own font.
        const double width =
            shrinking && !shrinking->hasMonospacedDigits()
                ? QFontMetricsF(shrinking->shownFont()).horizontalAdvance(shrinking->shownText())
                : label->fontMetrics().horizontalAdvance(label->text());
        // QRect::right() is the last column inside, so the true edge is one further. For a cell 60
        // wide that starts at 100, right() is 159, and a right-aligned text 40 wide runs from 120
        // to 160.
        const double left =
            label->alignment().testFlag(Qt::AlignRight) ? cell.right() + 1 - width : cell.left();
        // Labels in one row share the same vertical centre, which serves as the key that groups
        // them.
        rows[cell.center().y()].append({left, left + width});
    }
    ASSERT_EQ(rows.size(), 5); // titles and four periods
    int checked = 0;
    for (QList<std::pair<double, double>>& texts : rows) {
        // Pairs sort by their left edge first, so each text ends up next to its neighbour and
        // comparing adjacent pairs covers the row.
        std::sort(texts.begin(), texts.end());
        for (qsizetype i = 1; i < texts.size(); ++i) {
            EXPECT_GE(texts[i].first - texts[i - 1].second, 4.0)
                << "row at " << texts[i].first << ": text " << i;
            ++checked;
        }
    }
    // Five texts in each of five rows make 20 gaps. The count proves that the loop really compared
    // them and did not pass for lack of labels.
    EXPECT_EQ(checked, 5 * 4); // four gaps in each row, the titles' empty first one included
}

// The periods' figures and the model line set their digits in cells, so each column lines up
// down the periods whatever the font.
TEST(TokenDetailCardTest, TheFiguresSetTheirDigitsInCells)
{
    TokenDetail detail;
    detail.today = TokenPeriod{1200, 300, 0, 1.5};
    detail.model = kOpus;
    const TokenDetailCard card(detail, nullptr);
    const QWidget* table = card.findChild<QWidget*>(QStringLiteral("tokenTable"));
    ASSERT_NE(table, nullptr);
    // Today's values as the table writes them: 1200 is shortened to 1.2k, 300 stays whole and a
    // cost of 1.5 gets two decimals.
    for (const char* figure : {"1.2k", "300", "$1.50"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(*table, QString::fromLatin1(figure)));
    }
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(card, QStringLiteral("Opus 4.1")));
}

// A badge sets its digits in cells: with a font whose "1" and "8" differ, the badge of a model
// at 11 % with 11 % cache hits is as wide as the one at 88 % with 88 %.
TEST(TokenDetailCardTest, ABadgeKeepsItsWidthAsItsFiguresChange)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    // With digits of equal width the badges would match anyway and the test would prove nothing,
    // so it is skipped without such a font.
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    // The names differ in a digit as well, 4.1 against 4.8, so the name's digits have to keep to
    // their cells along with the percentages.
    const ModelShareBadge ones(QStringLiteral("Opus 4.1"), QStringLiteral("11%"), 11, false);
    const ModelShareBadge eights(QStringLiteral("Opus 4.8"), QStringLiteral("88%"), 88, false);
    EXPECT_EQ(ones.sizeHint().width(), eights.sizeHint().width());
}

TEST(TokenDetailCardTest, AnEmptyThirdColumnRecedes)
{
    TokenDetail detail;
    // Today's third value is 0 and is drawn at a quarter of full opacity. The month's is 1, which
    // is already enough for the full colour.
    detail.today = TokenPeriod{10, 20, 0, 0.0};
    detail.month = TokenPeriod{10, 20, 1, 0.0};
    const TokenDetailCard card(detail, nullptr);
    const QList<QLabel*> thirds = card.findChildren<QLabel*>(QStringLiteral("thirdValue"));
    ASSERT_EQ(thirds.size(), 2);
    EXPECT_NEAR(thirds[0]->palette().color(QPalette::WindowText).alphaF(), 0.25, 0.01);
    EXPECT_NEAR(thirds[1]->palette().color(QPalette::WindowText).alphaF(), 1.0, 0.01);
}

TEST(TokenDetailCardTest, BadgeColoursMarkSmallSharesAndLowCacheRates)
{
    QPalette palette;
    // Black as the text colour makes the expected colours below independent of the desktop's
    // theme.
    palette.setColor(QPalette::WindowText, Qt::black);
    // The colour is chosen from the share's text: "<1%" takes the text colour at 40 % opacity, and
    // a full percentage takes it unchanged.
    EXPECT_EQ(ModelShareBadge::shareColor(QStringLiteral("<1%"), palette),
              QColor::fromRgbF(0, 0, 0, 0.4f));
    EXPECT_EQ(ModelShareBadge::shareColor(QStringLiteral("42%"), palette), QColor(Qt::black));
    // True stands for a low rate and gives orange; false gives green.
    EXPECT_EQ(ModelShareBadge::cacheColor(true), QColor(255, 149, 0));
    EXPECT_EQ(ModelShareBadge::cacheColor(false), QColor(52, 199, 89));
}

TEST(TokenDetailCardTest, ARateThatIsNotANumberReadsAsZero)
{
    TokenDetail detail;
    Summary summary = rates(QStringLiteral("Today"));
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before that. Both
    // places that make whole numbers of a rate, the badge and the signature, must give 0.
    summary.rates = {ModelRate{kOpus, std::nan(""), false}};
    detail.cacheHits = summary;
    const QList<Badge> items = TokenDetailCard::badges(detail);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].cache, 0);
    EXPECT_EQ(TokenDetailCard::signatureOf(detail).counts, QList<qint64>{0});
}

TEST(TokenDetailCardTest, SignatureListsRowsFootnoteRatesAndTheSixteenFigures)
{
    TokenDetail detail = breakdown();
    detail.today = TokenPeriod{1, 2, 3, 0.5};
    detail.month = TokenPeriod{4, 5, 6, 1.5};
    detail.last30 = TokenPeriod{7, 8, 9, 2.5};
    detail.footnote = QStringLiteral("note");
    detail.cacheHits = rates(QStringLiteral("Today"));
    const TokenDetailCard::ContentSignature signature = TokenDetailCard::signatureOf(detail);
    // The named models come first, then the footnote, then the models with cache rates. Opus and
    // Sonnet therefore appear twice, and the marker not at all.
    EXPECT_EQ(signature.rows,
              (QStringList{kOpus, kSonnet, kHaiku, QStringLiteral("note"), kOpus, kSonnet}));
    // Token counts in the order of the models, followed by the rates in thousandths: 0.876 becomes
    // 876 and 0.40 becomes 400.
    EXPECT_EQ(signature.counts, (QList<qint64>{990, 9, 1, 876, 400}));
    // Four figures for each period, ordered today, month, last 7 days, last 30 days. The week was
    // not given and still holds its place with four zeros, so the later figures keep their
    // positions.
    EXPECT_EQ(signature.numbers,
              (QList<double>{1, 2, 3, 0.5, 4, 5, 6, 1.5, 0, 0, 0, 0, 7, 8, 9, 2.5}));
}

// One change to a detail and whether the signature must differ afterwards. The function pointer
// accepts the table's lambdas because they capture nothing.
struct SignatureCase {
    const char* name;
    void (*change)(TokenDetail&);
    bool moves;
};

const SignatureCase kSignatureCases[] = {
    {"TodayInput", [](TokenDetail& d) { d.today.input += 1; }, true},
    {"MonthCost", [](TokenDetail& d) { d.month.cost += 0.01; }, true},
    {"Last7Appears",
     [](TokenDetail& d) {
         d.last7 = TokenPeriod{1, 0, 0, 0};
     },
     true},
    {"BreakdownCount", [](TokenDetail& d) { d.modelBreakdown[kSonnet] = 10; }, true},
    {"Footnote", [](TokenDetail& d) { d.footnote = QStringLiteral("new"); }, true},
    {"CacheRate", [](TokenDetail& d) { d.cacheHits->rates[0].rate = 0.877; }, true},
    {"Model", [](TokenDetail& d) { d.model = kHaiku; }, false},
    {"ThirdColumnTitle", [](TokenDetail& d) { d.thirdColumnTitle = QStringLiteral("Thinking"); },
     false},
    {"ShowsCost", [](TokenDetail& d) { d.showsCost = false; }, false},
    {"LowFlag", [](TokenDetail& d) { d.cacheHits->rates[0].low = true; }, false},
    {"CachePeriod", [](TokenDetail& d) { d.cacheHits->period = QStringLiteral("Last 7 Days"); },
     false},
    {"UsualRate", [](TokenDetail& d) { d.cacheHits->usual = 0.5; }, false},
    {"RateBelowAThousandth", [](TokenDetail& d) { d.cacheHits->rates[0].rate = 0.8765; }, false},
    {"UnnamedModelTokens",
     [](TokenDetail& d) { d.modelBreakdown[QStringLiteral("<synthetic>")] = 1; }, false},
};

class TokenDetailSignatureTest : public ::quillmere::testing::TableTest<SignatureCase> {};

TABLE_TEST_P(TokenDetailSignatureTest, OnlyShownFiguresMoveTheSignature)
{
    TokenDetail before = breakdown();
    before.cacheHits = rates(QStringLiteral("Today"));
    // A copy of the first detail, so the case's change is the only difference between the two
    // signatures.
    TokenDetail after = before;
    GetParam().change(after);
    EXPECT_EQ(TokenDetailCard::signatureOf(before) != TokenDetailCard::signatureOf(after),
              GetParam().moves);
}

INSTANTIATE_TABLE(Cases, TokenDetailSignatureTest, kSignatureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TokenDetailCardTest, FadesInOnlyWhenTheFiguresMoved)
{
    std::optional<TokenDetailCard::ContentSignature> shown;
    TokenDetail detail = breakdown();
    TokenDetailCard first(detail, nullptr);
    // The variable is read and then overwritten: the card compares its signature with it and
    // leaves its own there for the next card. While it is empty there is nothing to fade from, so
    // the first card appears at once.
    first.fadeFrom(shown);
    EXPECT_FALSE(first.isFading());
    EXPECT_EQ(shown, first.signature());

    // The same figures with an added accessory widget; the accessory does not enter the signature
    // and must not start a fade.
    TokenDetailCard same(detail, new QLabel(QStringLiteral("accessory")));
    same.fadeFrom(shown);
    EXPECT_FALSE(same.isFading());
    EXPECT_EQ(same.graphicsEffect(), nullptr);

    // A change of the footnote alone is enough to fade, because its text is part of the signature.
    detail.footnote = QStringLiteral("only the footnote changed");
    TokenDetailCard moved(detail, nullptr);
    moved.fadeFrom(shown);
    EXPECT_TRUE(moved.isFading());
    // The fade works through a graphics effect on the card, which the unchanged card above must
    // not have.
    EXPECT_NE(moved.graphicsEffect(), nullptr);
    EXPECT_EQ(shown, moved.signature());
}

TEST(TokenDetailCardTest, WideBadgesWrapInsideANarrowCard)
{
    TokenDetail detail;
    // Shares of 40, 35 and 25 % are all above the 1 % limit, so three badges compete for 200
    // points.
    detail.modelBreakdown = {{kOpus, 40}, {kSonnet, 35}, {kHaiku, 25}};
    detail.cacheHits = rates(QStringLiteral("Today"));
    TokenDetailCard card(detail, nullptr);
    card.setFixedWidth(200);
    card.adjustSize();
    // The card is never shown; drawing it once settles the layout before the badges' positions are
    // read.
    card.grab();
    const QList<ModelShareBadge*> badges = card.findChildren<ModelShareBadge*>();
    ASSERT_EQ(badges.size(), 3);
    const QWidget* flow = card.findChild<QWidget*>(QStringLiteral("modelBadges"));
    int lines = 1;
    for (int i = 1; i < badges.size(); ++i) {
        EXPECT_LE(badges[i]->geometry().right(), flow->width());
        // The badges come in reading order, so one that sits lower than the one before it has
        // begun a new line.
        if (badges[i]->y() > badges[i - 1]->y()) {
            ++lines;
        }
    }
    // Only a lower bound, since where the lines break depends on the font's widths.
    EXPECT_GE(lines, 2);
    card.grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("token-detail-card-narrow.png")));
}

} // namespace
} // namespace quillmere::ui::popover
