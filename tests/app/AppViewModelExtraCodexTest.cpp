/*
 * Runs the app's view model against a temporary home holding an additional Codex folder and checks
 * what that account adds. One test follows the account's view model from start-up until Codex is
 * switched off. The parameterised test switches on demo data and compares the account's menu bar
 * segments for different right-column settings. In both, the folder is created before the model
 * starts.
 */
#include "AppViewModelFixture.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

#include <QDir>

namespace quillmere::app::testing {
namespace {

using core::MenuBarSegment;
using core::ToolID;
using providers::codex::CodexDisplayMode;

class AppViewModelExtraCodexTest : public AppViewModelFixture {
protected:
    // A Codex home the discovery counts: one with a sessions folder.
    void makeCodexFolder(const QString& name)
    {
        QDir().mkpath(m_home.file(name + QStringLiteral("/sessions")));
    }

    // Keeps only the additional account's segments, in menu bar order. The optional id is tested
    // before it is dereferenced, and matching on the path's ending avoids depending on where the
    // temporary home lies.
    QList<MenuBarSegment> extraCodexSegmentsShown()
    {
        QList<MenuBarSegment> shown;
        for (const MenuBarSegment& segment : model().menuBarSegments(false)) {
            if (segment.toolID == ToolID::Codex && segment.accountSelectionID &&
                segment.accountSelectionID->endsWith(QStringLiteral(".codex-work"))) {
                shown.append(segment);
            }
        }
        return shown;
    }
};

TEST_F(AppViewModelExtraCodexTest, AnExtraCodexHomeGetsAStartedViewModelWhileCodexIsOn)
{
    makeCodexFolder(QStringLiteral(".codex-work"));
    model().start();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    auto* extra = model().secondaryCodexVMs().first();
    EXPECT_TRUE(extra->isStarted());
    // The key is the folder name without its leading dot.
    EXPECT_EQ(extra->accountKey(), QStringLiteral("codex-work"));
    // Switching the tool off must empty the list at once, so the pointer taken above is not used
    // after this.
    model().setToolEnabled(ToolID::Codex, false);
    EXPECT_TRUE(model().secondaryCodexVMs().isEmpty());
}

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores. The texts are the complete expected list, in order.
struct ExtraCodexColumnCase {
    const char* name;
    std::optional<CodexDisplayMode> right;
    QStringList texts;
};

// Demo readings of account number 2: session 68 % half-way through, week 55 %.
const ExtraCodexColumnCase kExtraCodexColumnCases[] = {
    {"NoRightColumn", std::nullopt, {QStringLiteral("68%")}},
    {"WeeklyColumnAddsASegment",
     CodexDisplayMode::WeeklyPercent,
     {QStringLiteral("68%"), QStringLiteral("W: 55%")}},
    {"SessionColumnRepeatsTheMainLimit", CodexDisplayMode::TimeRemaining, {QStringLiteral("68%")}},
};

class AppViewModelExtraCodexColumnTest
    : public AppViewModelExtraCodexTest,
      public ::testing::WithParamInterface<ExtraCodexColumnCase> {};

TEST_P(AppViewModelExtraCodexColumnTest, ShowsDemoReadingsInTheMenuBar)
{
    m_codexRightColumn = GetParam().right;
    makeCodexFolder(QStringLiteral(".codex-work"));
    fake(ToolID::Codex).text = QStringLiteral("10%"); // the primary account shows too
    model().start();
    model().setUseMockSecondaryData(true);
    const QList<MenuBarSegment> segments = extraCodexSegmentsShown();
    QStringList texts;
    for (const MenuBarSegment& segment : segments) {
        texts.append(segment.text);
    }
    EXPECT_EQ(texts, GetParam().texts);
    // Stops here if nothing was shown, because first() needs a non-empty list. The text comparison
    // above has by then reported the mismatch.
    ASSERT_FALSE(segments.isEmpty());
    // Session use is 68 % with half the window gone, so it is 68 - 50 = 18 points ahead. The
    // session segment comes first in each case, so the right column doesn't change this.
    EXPECT_EQ(segments.first().delta, QStringLiteral("\u25B218%"));
    EXPECT_EQ(segments.first().dangerLevel, core::MenuBarDangerLevel::Caution);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppViewModelExtraCodexColumnTest,
                         ::testing::ValuesIn(kExtraCodexColumnCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
