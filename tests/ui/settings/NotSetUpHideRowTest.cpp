#include "ui/settings/providers/NotSetUpHideRow.h"

#include "base/Preferences.h"
#include "model/AppViewModelFixture.h"
#include "support/TableTest.h"
#include "ui/menubar/HomeOverviewView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/ProviderOrderEditor.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

// Kimi is set up; the tools a test names are switched on but not set up.
class NotSetUpRowFixture : public app::testing::AppViewModelFixture {
protected:
    void arrange(const QList<ToolID>& notSetUp)
    {
        fake(ToolID::Kimi).configured = true;
        QSet<ToolID> enabled{ToolID::Kimi};
        QList<ToolID> order{ToolID::Kimi};
        for (const ToolID tool : notSetUp) {
            fake(tool).configured = false;
            enabled.insert(tool);
            order.append(tool);
        }
        model().setEnabledToolIDs(enabled);
        model().setMenuBarEnabledToolIDs(enabled);
        model().setToolOrder(order);
    }
};

struct SentenceCase {
    const char* name;
    QList<ToolID> tools;
    const char* text;
    const char* action;
};

const SentenceCase kSentenceCases[] = {
    {"None", {}, "", ""},
    {"One", {ToolID::Qwen}, "Qwen isn't set up on this computer.", "Hide it"},
    {"Two",
     {ToolID::Qwen, ToolID::DeepSeek},
     "Qwen and DeepSeek aren't set up on this computer.",
     "Hide them"},
    {"Five",
     {ToolID::Devin, ToolID::Qwen, ToolID::DeepSeek, ToolID::Mistral, ToolID::Venice},
     "Devin, Qwen and 3 more aren't set up on this computer.",
     "Hide them"},
};

class NotSetUpRowSentenceTest : public NotSetUpRowFixture,
                                public ::quillmere::testing::TableRow<SentenceCase> {};

TABLE_TEST_P(NotSetUpRowSentenceTest, NamesTheToolsNotSetUpInTheUsersOrder)
{
    arrange(GetParam().tools);
    const NotSetUpHideRow row(model());
    EXPECT_EQ(row.text(), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(row.action(), QString::fromUtf8(GetParam().action));
}

INSTANTIATE_TABLE(Cases, NotSetUpRowSentenceTest, kSentenceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(NotSetUpRowFixture, HideAllSwitchesTheToolsOffAndUndoBringsExactlyThemBack)
{
    arrange({ToolID::Qwen, ToolID::DeepSeek});
    model().setToolEnabled(ToolID::Grok, false);
    const QSet<ToolID> menuBar = model().menuBarEnabledToolIDs();
    NotSetUpHideRow row(model());
    row.perform();
    EXPECT_EQ(model().enabledToolIDs(), QSet<ToolID>{ToolID::Kimi});
    EXPECT_EQ(row.text(), QStringLiteral("2 providers hidden."));
    EXPECT_EQ(row.action(), QStringLiteral("Undo"));
    row.perform();
    EXPECT_EQ(model().enabledToolIDs(),
              (QSet<ToolID>{ToolID::Kimi, ToolID::Qwen, ToolID::DeepSeek}));
    EXPECT_EQ(model().menuBarEnabledToolIDs(), menuBar);
}

TEST_F(NotSetUpRowFixture, EveryToolNotSetUpOffersNothing)
{
    arrange({ToolID::Qwen});
    fake(ToolID::Kimi).configured = false;
    model().setToolOrder({ToolID::Kimi, ToolID::Qwen});
    const NotSetUpHideRow row(model());
    EXPECT_EQ(row.text(), QString());
}

TEST_F(NotSetUpRowFixture, LeavingTheRowDropsItsUndo)
{
    arrange({ToolID::Qwen});
    NotSetUpHideRow row(model());
    row.show();
    row.perform();
    EXPECT_EQ(row.text(), QStringLiteral("1 provider hidden."));
    row.hide();
    EXPECT_TRUE(row.justHidden().isEmpty());
    EXPECT_NE(row.text(), QStringLiteral("1 provider hidden."));
}

// Both hosts rebuild their content when the enabled tools change, which their own hide row
// causes: the row must come through that rebuild with its Undo line, and lose it only when the
// host leaves the screen.
template <typename Host>
void checkUndoOutlivesTheRebuild(Host& host, app::AppViewModel& model)
{
    host.show();
    NotSetUpHideRow& row = host.notSetUpRow();
    EXPECT_EQ(row.text(), QStringLiteral("Qwen isn't set up on this computer."));
    EXPECT_TRUE(row.isVisibleTo(&host));
    row.perform();
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(row.text(), QStringLiteral("1 provider hidden."));
    EXPECT_TRUE(row.isVisibleTo(&host));
    host.hide();
    EXPECT_EQ(row.text(), QString()); // gone: the list has nothing left to offer
    EXPECT_EQ(model.enabledToolIDs(), QSet<ToolID>{ToolID::Kimi});
}

TEST_F(NotSetUpRowFixture, TheOrderEditorKeepsTheUndoLineThroughItsRebuild)
{
    arrange({ToolID::Qwen});
    ProviderOrderEditor editor(model());
    checkUndoOutlivesTheRebuild(editor, model());
}

TEST_F(NotSetUpRowFixture, TheHomeOverviewKeepsTheUndoLineThroughItsRebuild)
{
    arrange({ToolID::Qwen});
    menubar::HomeOverviewView overview(model(), m_preferences, false);
    checkUndoOutlivesTheRebuild(overview, model());
}

} // namespace
} // namespace quillmere::ui::settings
