#include "ui/popover/CodexCreditsRow.h"

#include "support/TableTest.h"

#include <QImage>
#include <QLayout>
#include <QPalette>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using providers::codex::CodexCredits;

const QString kOverageHelp = QStringLiteral("This account has reached its overage limit.");
const QString kBalanceHelp = QStringLiteral("Prepaid Codex credit balance reported by OpenAI. "
                                            "Credits, not dollars. OpenAI publishes no "
                                            "conversion rate.");
const QColor kCreditsOrange(255, 149, 0);

CodexCredits codexCreditsOf(bool unlimited, std::optional<QString> balance, bool overage)
{
    return CodexCredits{true, unlimited, std::move(balance), overage};
}

struct CreditsRowCase {
    const char* name;
    CodexCredits credits;
    const char* summary;
    bool orange;
};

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
    const int height = row.sizeHint().height();
    row.show(); // a shown row lays itself out on every resize
    row.resize(150, height);
    row.layout()->activate();
    EXPECT_TRUE(row.shownSummary().endsWith(QChar(0x2026))) << row.shownSummary().toStdString();
    EXPECT_EQ(row.height(), height);
    row.resize(900, height);
    row.layout()->activate();
    EXPECT_EQ(row.shownSummary(), QStringLiteral("123456789012345 credits"));
}

TEST(CodexCreditsRowLayoutTest, OverageSummaryIsDrawnInOrange)
{
    CodexCreditsRow row(codexCreditsOf(true, std::nullopt, true), QColor(16, 163, 127));
    row.resize(320, row.sizeHint().height());
    const QImage image = row.grab().toImage();
    bool orangeFound = false;
    for (int x = image.width() / 2; x < image.width() && !orangeFound; ++x) {
        for (int y = 0; y < image.height() && !orangeFound; ++y) {
            const QColor pixel = image.pixelColor(x, y);
            orangeFound = pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 190 &&
                          pixel.blue() < 80;
        }
    }
    EXPECT_TRUE(orangeFound);
}

} // namespace
} // namespace quillmere::ui::popover
