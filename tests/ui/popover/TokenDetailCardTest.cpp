#include "ui/popover/TokenDetailCard.h"

#include "support/TestPaths.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using insights::CacheHitRate::ModelRate;
using insights::CacheHitRate::Summary;
using Badge = TokenDetailCard::Badge;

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
    EXPECT_EQ(TokenDetailCard::badges(detail),
              (QList<Badge>{Badge{kOpus, QStringLiteral("99%"), 87, false},
                            Badge{kSonnet, QStringLiteral("<1%"), 40, true}}));

    detail.modelBreakdown.clear();
    EXPECT_EQ(TokenDetailCard::badges(detail),
              (QList<Badge>{Badge{kOpus, std::nullopt, 87, false},
                            Badge{kSonnet, std::nullopt, 40, true}}));
}

struct PeriodCase {
    const char* name;
    const char* period;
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

class TokenDetailCardPeriodTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(TokenDetailCardPeriodTest, NamesThePeriodOfTheCacheFigures)
{
    Summary summary = rates(QString::fromLatin1(GetParam().period));
    summary.usual = GetParam().usual;
    EXPECT_EQ(TokenDetailCard::cacheLabel(summary), QString::fromUtf8(GetParam().label));
    EXPECT_EQ(TokenDetailCard::cacheHelp(summary), QString::fromUtf8(GetParam().help));
}

INSTANTIATE_TEST_SUITE_P(Periods, TokenDetailCardPeriodTest, ::testing::ValuesIn(kPeriodCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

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
    TokenDetail detail;
    detail.today = widgets::WidgetTokenPeriod{1200, 300, 0, 1.5};
    detail.last30 = widgets::WidgetTokenPeriod{5000000, 40000, 900000, 42.0};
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
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("modelBadges")), nullptr);
}

TEST(TokenDetailCardTest, DrawsSharesCacheHitsAndTheLowRateWarning)
{
    TokenDetail detail = breakdown();
    detail.today = widgets::WidgetTokenPeriod{1200, 300, 5000, 1.5};
    detail.cacheHits = rates(QStringLiteral("Today"));
    TokenDetailCard card(detail, nullptr);
    const QLabel* badges = card.findChild<QLabel*>(QStringLiteral("modelBadges"));
    ASSERT_NE(badges, nullptr);
    EXPECT_TRUE(badges->text().contains(QStringLiteral("Opus 4.1")));
    EXPECT_TRUE(badges->toolTip().startsWith(QStringLiteral("Under 1%: Sonnet 4.5, Haiku 4.5")));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("modelName")), nullptr);
    EXPECT_NE(card.findChild<QLabel*>(QStringLiteral("cacheWarning")), nullptr);

    card.setFixedWidth(340);
    card.adjustSize();
    const QImage image = card.grab().toImage();
    EXPECT_GT(image.height(), 80);
    image.save(quillmere::testing::binaryFile(QStringLiteral("token-detail-card.png")));
}

} // namespace
} // namespace quillmere::ui::popover
