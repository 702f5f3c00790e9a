#include "support/TableTest.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::widgets::extension {
namespace {

struct FocusCaptionCase {
    const char* name;
    std::optional<bool> hasQuotaHeadline;
    double size; // of the caption's font
};

// The classic Tool Focus widget's upper-case name, over the ring at 9 points and over a tool's
// own figure at 10, is set with its letters 0.6 points apart.
const FocusCaptionCase kFocusCaptionCases[] = {
    {"OverTheRing", std::nullopt, 9},
    {"OverTheFigure", false, 10},
};

class FocusCaptionTest : public ::quillmere::testing::TableTest<FocusCaptionCase> {};

TABLE_TEST_P(FocusCaptionTest, SpacesTheToolNameApart)
{
    const FocusCaptionCase& c = GetParam();
    WidgetToolSnapshot codex = record(QStringLiteral("codex"), std::nullopt, 37);
    codex.compactLabel = QStringLiteral("Codex");
    codex.menuBarText = QStringLiteral("$4.20");
    codex.hasQuotaHeadline = c.hasQuotaHeadline;
    const DrawnTexts drawn =
        drawnTextsAndSizes(WidgetKind::Focus, WidgetFamily::Small, payloadOf({codex}),
                           {{QStringLiteral("tool"), QStringLiteral("codex")}});
    const qsizetype caption = drawn.texts.indexOf(QStringLiteral("CODEX"));
    ASSERT_GE(caption, 0) << drawn.texts.join(u'|').toStdString();
    EXPECT_NEAR(drawn.sizes.at(caption), c.size, 0.01);
    // Qt keeps letter spacing in 64ths of a point.
    EXPECT_NEAR(drawn.spacings.at(caption), 0.6, 1.0 / 64);
    const qsizetype age = drawn.texts.indexOf(QStringLiteral("1m ago"));
    ASSERT_GE(age, 0) << drawn.texts.join(u'|').toStdString();
    EXPECT_EQ(drawn.spacings.at(age), 0.0);
}

INSTANTIATE_TABLE(Cases, FocusCaptionTest, kFocusCaptionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::extension
