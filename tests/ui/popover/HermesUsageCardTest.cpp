#include "ui/popover/HermesUsageCard.h"

#include "support/TestPaths.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

namespace HermesUsage = providers::hermes::HermesUsage;

QString hermesCellText(const HermesUsageCard& card, const char* name)
{
    const auto* label = card.findChild<QLabel*>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

QColor hermesCellColor(const HermesUsageCard& card, const char* name)
{
    return card.findChild<QLabel*>(QString::fromUtf8(name))->palette().color(QPalette::WindowText);
}

TEST(HermesUsageCardTest, ShowsTheMonthsFigures)
{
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
    const HermesUsageCard card(HermesUsage::Totals{10, 20, 5, 0.0, 35});
    EXPECT_EQ(hermesCellText(card, "hermesCost"), QStringLiteral("$0.00"));
    EXPECT_EQ(hermesCellColor(card, "hermesCache"), hermesCellColor(card, "hermesInput"));
}

TEST(HermesUsageCardTest, FiguresLineUpUnderTheirHeaders)
{
    HermesUsageCard card(HermesUsage::Totals{900'000, 12'000, 850'000, 3.21, 1'762'000});
    card.resize(300, card.sizeHint().height());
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

} // namespace
} // namespace quillmere::ui::popover
