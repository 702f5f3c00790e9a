#include "ui/onboarding/DoneStep.h"

#include "OnboardingFixture.h"
#include "ui/settings/SettingsControls.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;

class DoneStepTest : public testing::OnboardingFixture {
protected:
    DoneStepTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~DoneStepTest() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(DoneStepTest, NothingTrackedInvitesToConnectLater)
{
    EXPECT_EQ(DoneStep::doneSummary({}),
              QStringLiteral("Connect a tool any time from Settings. Quillmere waits in your "
                             "tray, one click away."));
    const DoneStep step(model(), true);
    EXPECT_TRUE(step.preview()->tools().isEmpty());
}

TEST_F(DoneStepTest, OneTrackedToolIsNamed)
{
    EXPECT_EQ(DoneStep::doneSummary({ToolID::Codex}),
              QStringLiteral("Quillmere is tracking Codex. Your usage lives in the tray, one "
                             "click away."));
}

TEST_F(DoneStepTest, SeveralToolsAreJoinedAsAList)
{
    EXPECT_EQ(DoneStep::doneSummary({ToolID::Claude, ToolID::Codex, ToolID::Gemini}),
              QStringLiteral("Quillmere is tracking Claude, Codex, and Gemini. Your usage lives "
                             "in the tray, one click away."));
}

TEST_F(DoneStepTest, ThePreviewShowsTheFirstThreeTrackedTools)
{
    for (const char* folder :
         {".claude/projects", ".codex/sessions", ".config/Cursor", ".copilot", ".gemini"}) {
        makeFolder(QString::fromUtf8(folder));
    }
    enable({ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Copilot, ToolID::Gemini});
    const DoneStep step(model(), true);
    EXPECT_EQ(step.preview()->tools(),
              (QList<ToolID>{ToolID::Claude, ToolID::Codex, ToolID::Cursor}));
}

TEST_F(DoneStepTest, AToolWithoutAReadingShowsAnEnDash)
{
    tool(ToolID::Codex).text = QStringLiteral("35%");
    const MenuBarPreview preview(model(), {ToolID::Claude, ToolID::Codex});
    EXPECT_EQ(preview.readout(ToolID::Claude), QStringLiteral("\u2013"));
    EXPECT_EQ(preview.readout(ToolID::Codex), QStringLiteral("\u2013")); // no reading time yet
    tool(ToolID::Codex).updated = base::Instant::fromSecondsSince1970(1'800'000'000);
    EXPECT_EQ(preview.readout(ToolID::Codex), QStringLiteral("35%"));
}

TEST_F(DoneStepTest, TheSwitchReportsTheOpenAtLoginChoice)
{
    DoneStep step(model(), true);
    QList<bool> choices;
    QObject::connect(&step, &DoneStep::openAtLoginToggled,
                     [&choices](bool on) { choices.append(on); });
    EXPECT_TRUE(step.openAtLoginRow()->toggle()->isChecked());
    step.openAtLoginRow()->toggle()->click();
    EXPECT_EQ(choices, QList<bool>{false});
}

} // namespace
} // namespace quillmere::ui::onboarding
