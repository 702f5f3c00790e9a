#include "support/TableTest.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets::extension {
namespace {

struct InsightSymbolCase {
    const char* name;
    double fontScale;
    double side; // of the symbol, in layout points: 9 points times the desktop's font scale
};

// The insight lines' symbols are set at 9 points, so they grow with the desktop's font as the
// lines' texts do (their images are whole pixels, so at most one more).
const InsightSymbolCase kInsightSymbolCases[] = {
    {"UsualFont", 1.0, 9},
    {"LargerFont", 1.25, 11.25},
};

class InsightSymbolTest : public ::quillmere::testing::TableTest<InsightSymbolCase> {};

TABLE_TEST_P(InsightSymbolTest, GrowsWithTheDesktopFont)
{
    const InsightSymbolCase& c = GetParam();
    // Two accounts resetting in an hour and in two: a next-reset line and a most-room line.
    const WidgetPayload payload =
        payloadOf({withWindows(record(QStringLiteral("codex"), std::nullopt, 30),
                               {window(QStringLiteral("5h"), 30, 3600.0, 18000)}),
                   withWindows(record(QStringLiteral("claude"), std::nullopt, 20),
                               {window(QStringLiteral("5h"), 20, 7200.0, 18000)})});
    const DrawnTexts drawn = drawnTextsAndSizes(WidgetKind::Accounts, WidgetFamily::Large, payload,
                                                {}, kNow, c.fontScale);
    const qsizetype line = drawn.texts.indexOf(QStringLiteral("Next reset: codex 5h in 1h"));
    ASSERT_GE(line, 0) << drawn.texts.join(u'|').toStdString();
    qsizetype found = 0;
    for (const auto& [next, frame] : drawn.images) {
        if (next == line) {
            ++found;
            EXPECT_GE(frame.width(), c.side - 0.01);
            EXPECT_LT(frame.width(), c.side + 1);
        }
    }
    EXPECT_EQ(found, 1);
}

INSTANTIATE_TABLE(Cases, InsightSymbolTest, kInsightSymbolCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::extension
