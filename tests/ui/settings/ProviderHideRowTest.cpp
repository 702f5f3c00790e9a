/*
 * Tests the row that offers to hide a tool which is not set up and, after hiding it, offers to
 * undo that. arrange() puts the model into a known state, row() then creates the row over that
 * model, and setToolID() tells it which tool the window is showing. perform() carries out
 * whichever action the row offers at that moment, so the same call first hides and then restores.
 * The undo offer lasts for one move to another tool and is gone after the second.
 */
#include "ui/settings/ProviderHideRow.h"

#include "model/AppViewModelFixture.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

struct HideCase {
    const char* name;
    bool secondToolInMenuBar; // Kimi, set up, beside Devin
    bool devinConfigured;
    bool devinHasReading;
    bool devinEnabled;
    bool offered;
};

// The first row is the one in which hiding is offered, and the tests below reuse it as their
// starting state. Each later row changes one or two conditions of it, and the offer disappears.
const HideCase kHideCases[] = {
    {"NotSetUpBesideAnotherTool", true, false, false, true, true},
    {"OnlyVisibleTool", false, false, false, true, false},
    {"DetectedHere", true, true, false, true, false},
    {"ConnectedHere", true, false, true, true, false},
    {"SwitchedOff", true, false, false, false, false},
};

class HideRowFixture : public app::testing::AppViewModelFixture {
protected:
    // Call this before row(), so that the row is built over a model already in the state of the
    // case.
    void arrange(const HideCase& c)
    {
        fake(ToolID::Kimi).configured = true;
        fake(ToolID::Grok).configured = true;
        fake(ToolID::Devin).configured = c.devinConfigured;
        if (c.devinHasReading) {
            fake(ToolID::Devin).text = QStringLiteral("12%");
        }
        // Kimi is enabled in every case; the flag decides whether Grok joins it.
        QSet<ToolID> enabled{ToolID::Kimi};
        if (c.secondToolInMenuBar) {
            enabled.insert(ToolID::Grok);
        }
        if (c.devinEnabled) {
            enabled.insert(ToolID::Devin);
        }
        // Both sets start out equal, so a later difference between them comes from the row's own
        // action.
        model().setEnabledToolIDs(enabled);
        model().setMenuBarEnabledToolIDs(enabled);
        model().setToolOrder({ToolID::Kimi, ToolID::Grok, ToolID::Devin});
    }

    ProviderHideRow& row()
    {
        // Created on first use and then kept, because the undo state lives in the row: a new row
        // for each call would forget what was just hidden.
        if (!m_row) {
            m_row = std::make_unique<ProviderHideRow>(model());
            m_row->onUndo = [this](ToolID tool) { m_undone.append(tool); };
        }
        return *m_row;
    }

    std::unique_ptr<ProviderHideRow> m_row;
    QList<ToolID> m_undone;
};

class HideRowCasesTest : public HideRowFixture, public ::quillmere::testing::TableRow<HideCase> {};

TABLE_TEST_P(HideRowCasesTest, OffersToHideAToolThatIsNotSetUp)
{
    arrange(GetParam());
    row().setToolID(ToolID::Devin);
    if (GetParam().offered) {
        EXPECT_EQ(row().text(), QStringLiteral("Not using Devin?"));
        EXPECT_EQ(row().action(), QStringLiteral("Hide it"));
        // Nothing of this build reaches a phone, so the help names only what hiding changes here.
        EXPECT_EQ(row().toolTip(),
                  QStringLiteral("Removes Devin from the tray and this window, and "
                                 "stops checking it. Bring it back in Settings, "
                                 "Order & Visibility."));
    } else {
        EXPECT_TRUE(row().text().isEmpty());
        EXPECT_TRUE(row().isHidden());
    }
}

INSTANTIATE_TABLE(Cases, HideRowCasesTest, kHideCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(HideRowFixture, NoToolShowsNothing)
{
    // In this state Devin would get the offer, so the empty text can only come from there being no
    // tool.
    arrange(kHideCases[0]);
    row().setToolID(std::nullopt);
    EXPECT_TRUE(row().text().isEmpty());
}

TEST_F(HideRowFixture, HideSwitchesTheToolOffAndUndoBringsItBack)
{
    arrange(kHideCases[0]);
    row().setToolID(ToolID::Devin);
    row().perform();
    EXPECT_FALSE(model().enabledToolIDs().contains(ToolID::Devin));
    // Hiding switches the tool off but leaves its place in the menu bar set, so undo only has to
    // switch it on again.
    EXPECT_TRUE(model().menuBarEnabledToolIDs().contains(ToolID::Devin));
    EXPECT_EQ(row().text(), QStringLiteral("Devin hidden."));
    EXPECT_EQ(row().action(), QStringLiteral("Undo"));

    row().perform();
    EXPECT_TRUE(model().enabledToolIDs().contains(ToolID::Devin));
    EXPECT_EQ(m_undone, QList<ToolID>{ToolID::Devin});
    EXPECT_FALSE(row().justHidden().has_value());
}

TEST_F(HideRowFixture, UndoLineSurvivesTheFirstMoveOnlyAfterAHide)
{
    arrange(kHideCases[0]);
    // A move made before the hide must not use up the one move that the undo line survives.
    row().setToolID(ToolID::Kimi); // the row appears, then the host moves once before the hide
    row().setToolID(ToolID::Devin);
    row().perform();
    row().setToolID(ToolID::Kimi); // the host leaves the hidden tool
    EXPECT_EQ(row().justHidden(), ToolID::Devin);
    // The second move after the hide ends the offer. Letting it lapse is not an undo, so onUndo is
    // never called.
    row().setToolID(ToolID::Grok);
    EXPECT_FALSE(row().justHidden().has_value());
    EXPECT_TRUE(m_undone.isEmpty());
}

TEST_F(HideRowFixture, LeavingTheScreenDropsTheUndoLine)
{
    arrange(kHideCases[0]);
    row().setToolID(ToolID::Devin);
    row().perform();
    // Dropping the line only withdraws the offer; Devin stays switched off.
    row().clearUndo();
    EXPECT_FALSE(row().justHidden().has_value());
    EXPECT_FALSE(model().enabledToolIDs().contains(ToolID::Devin));
}

} // namespace
} // namespace quillmere::ui::settings
