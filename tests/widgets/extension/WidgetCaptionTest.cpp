#include "support/TableTest.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::widgets::extension {
namespace {

struct CaptionCase {
    const char* name;
    WidgetKind kind;
    std::optional<bool> hasQuotaHeadline;
    double size;          // of the caption's font
    const char* unspaced; // a text beside it set as the font sets it
};

// The upper-case tool name over a gauge or a tool's own figure, in the classic Tool Focus widget
// and the dashboard's headline, is set with its letters 0.6 points apart; the texts beside it
// are not.
const CaptionCase kCaptionCases[] = {
    {"FocusOverTheRing", WidgetKind::Focus, std::nullopt, 9, "1m ago"},
    {"FocusOverTheFigure", WidgetKind::Focus, false, 10, "1m ago"},
    {"DashboardOverTheRing", WidgetKind::Dashboard, std::nullopt, 10,
     "Open Quillmere for the full Codex breakdown."},
    {"DashboardOverTheFigure", WidgetKind::Dashboard, false, 10,
     "Open Quillmere for the full Codex breakdown."},
};

class WidgetCaptionTest : public ::quillmere::testing::TableTest<CaptionCase> {};

TABLE_TEST_P(WidgetCaptionTest, SpacesTheToolNameApart)
{
    const CaptionCase& c = GetParam();
    WidgetToolSnapshot codex = record(QStringLiteral("codex"), std::nullopt, 37);
    codex.compactLabel = QStringLiteral("Codex");
    codex.menuBarText = QStringLiteral("$4.20");
    codex.hasQuotaHeadline = c.hasQuotaHeadline;
    const DrawnTexts drawn = drawnTextsAndSizes(
        c.kind, c.kind == WidgetKind::Focus ? WidgetFamily::Small : WidgetFamily::Large,
        payloadOf({codex}), {{QStringLiteral("tool"), QStringLiteral("codex")}});
    const qsizetype caption = drawn.texts.indexOf(QStringLiteral("CODEX"));
    ASSERT_GE(caption, 0) << drawn.texts.join(u'|').toStdString();
    EXPECT_NEAR(drawn.sizes.at(caption), c.size, 0.01);
    // Qt keeps letter spacing in 64ths of a point.
    EXPECT_NEAR(drawn.spacings.at(caption), 0.6, 1.0 / 64);
    const qsizetype beside = drawn.texts.indexOf(QString::fromUtf8(c.unspaced));
    ASSERT_GE(beside, 0) << drawn.texts.join(u'|').toStdString();
    EXPECT_EQ(drawn.spacings.at(beside), 0.0);
}

INSTANTIATE_TABLE(Cases, WidgetCaptionTest, kCaptionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::extension
