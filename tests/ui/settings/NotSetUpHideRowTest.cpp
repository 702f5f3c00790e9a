/*
 * Tests the row that offers to switch off the tools not set up on this computer, and then to undo
 * that. arrange() fills the fakes and the model before a row is built, and the row takes its
 * sentence and action from there. perform() carries out the action on offer, so a second call
 * undoes the first. The Undo belongs to the row itself: it goes when the row leaves the screen but
 * has to survive the rebuild that hiding a tool sets off in the views that hold the row.
 */
#include "ui/settings/providers/NotSetUpHideRow.h"

#include "base/Preferences.h"
#include "model/AppViewModelFixture.h"
#include "support/TableTest.h"
#include "support/TextInk.h"
#include "ui/kit/CardStyle.h"
#include "ui/menubar/HomeOverviewView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/ProviderOrderEditor.h"
#include "ui/settings/providers/QuietActionRow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

// Kimi is set up; the tools a test names are switched on but not set up.
class NotSetUpRowFixture : public app::testing::AppViewModelFixture {
protected:
    void arrange(const QList<ToolID>& notSetUp)
    {
        // One tool has to stay set up: with none, the row offers nothing, as
        // EveryToolNotSetUpOffersNothing checks.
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
        // The sets above have no order; this list decides in which order the sentence names the
        // tools.
        model().setToolOrder(order);
    }
};

struct SentenceCase {
    const char* name;
    QList<ToolID> tools;
    const char* text;
    const char* action;
};

// One or two tools are named in full. Of five, the first two in the user's order are named and the
// others counted: 5 - 2 = 3 more.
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
    // Grok is off before the row acts, so Undo must not switch it on: it restores what this row
    // hid and not every tool.
    model().setToolEnabled(ToolID::Grok, false);
    // Taken before hiding, to show that Undo restores the menu bar's tools as well.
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
    // Only a row that is on screen can leave it, so it is shown before hide().
    row.show();
    row.perform();
    EXPECT_EQ(row.text(), QStringLiteral("1 provider hidden."));
    row.hide();
    EXPECT_TRUE(row.justHidden().isEmpty());
    EXPECT_NE(row.text(), QStringLiteral("1 provider hidden."));
}

struct QuietLookCase {
    const char* name;
    QColor text;
    QColor ground;
};

const QuietLookCase kQuietLookCases[] = {
    {"Light", QColor(0, 0, 0), QColor(236, 236, 236)},
    {"Dark", QColor(255, 255, 255), QColor(40, 40, 40)},
};

class QuietRowLookTest : public NotSetUpRowFixture,
                         public ::quillmere::testing::TableRow<QuietLookCase> {};

// The statement in the tertiary colour (the text colour at 40 %), the action in the secondary
// colour (at 60 %) and underlined along its whole length.
TABLE_TEST_P(QuietRowLookTest, DrawsTheStatementAndTheActionInTheirColours)
{
    const QuietLookCase& c = GetParam();
    arrange({ToolID::Qwen});
    NotSetUpHideRow row(model());
    // The colours are set on the outer row and have to reach the QuietActionRow inside it.
    QPalette palette = row.palette();
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Window, c.ground);
    row.setPalette(palette);
    row.resize(420, row.sizeHint().height());
    row.show();
    QApplication::processEvents();
    auto* quiet = row.findChild<QuietActionRow*>();
    ASSERT_NE(quiet, nullptr);
    QImage image(quiet->size(), QImage::Format_ARGB32);
    image.fill(c.ground);
    quiet->render(&image);
    // These must match the drawn words exactly, since their widths serve to work out where the
    // statement ends and the action begins.
    const QString statement = QStringLiteral("Qwen isn't set up on this computer.");
    const QString action = QStringLiteral("Hide it");
    const QFontMetrics metrics(kit::caption2Font());
    // The words are centred: 200 points of text in a width of 420 would start at 110.
    const int start =
        (quiet->width() - metrics.horizontalAdvance(statement + QLatin1Char(' ') + action)) / 2;
    const int split = start + metrics.horizontalAdvance(statement + QLatin1Char(' '));
    // Leaves a small gap on both sides of the split so that edge pixels of one part do not count
    // in the other.
    const QRect said(0, 0, split - 2, quiet->height());
    const QRect clicked(split + 1, 0, quiet->width() - split - 1, quiet->height());
    // The accepted ranges, 0.32 to 0.48 here and 0.52 to 0.68 for the action, do not overlap, so
    // swapped colours fail.
    EXPECT_NEAR(quillmere::testing::textInk(image, said, c.ground, c.text), 0.4, 0.08);
    EXPECT_NEAR(quillmere::testing::textInk(image, clicked, c.ground, c.text), 0.6, 0.08);
    // The underline: one pixel row under the action inked along most of its length.
    int longest = 0;
    // Gaps in and between letters set run back to 0, so only a line drawn through gives a long
    // run. On the light ground of 236, black at 60 % comes out near 94, a difference of about 142
    // against the threshold of 30.
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = clicked.left(); x <= clicked.right(); ++x) {
            const bool inked = std::abs(qGray(image.pixel(x, y)) - qGray(c.ground.rgb())) > 30;
            run = inked ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    // Multiplies before dividing, as these are integers: a width of 51 gives 40, whereas 8 / 10
    // alone would be 0.
    EXPECT_GE(longest, metrics.horizontalAdvance(action) * 8 / 10);
}

INSTANTIATE_TABLE(Cases, QuietRowLookTest, kQuietLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(NotSetUpRowFixture, AClickAnywhereOnTheRowActs)
{
    arrange({ToolID::Qwen});
    NotSetUpHideRow row(model());
    row.resize(420, row.sizeHint().height());
    row.show();
    QApplication::processEvents();
    auto* quiet = row.findChild<QuietActionRow*>();
    ASSERT_NE(quiet, nullptr);
    // Far left of the centred words, on no text at all.
    QTest::mouseClick(quiet, Qt::LeftButton, {}, QPoint(3, quiet->height() / 2));
    EXPECT_EQ(model().enabledToolIDs(), QSet<ToolID>{ToolID::Kimi});
    EXPECT_EQ(row.text(), QStringLiteral("1 provider hidden."));
}

// Both hosts rebuild their content when the enabled tools change, which their own hide row
// causes: the row must come through that rebuild with its Undo line, and lose it only when the
// host leaves the screen.
template <typename Host>
void checkUndoOutlivesTheRebuild(Host& host, app::AppViewModel& model)
{
    host.show();
    // The reference is used after the rebuild, so the host has to keep this same row object and
    // not make a new one.
    NotSetUpHideRow& row = host.notSetUpRow();
    EXPECT_EQ(row.text(), QStringLiteral("Qwen isn't set up on this computer."));
    EXPECT_TRUE(row.isVisibleTo(&host));
    row.perform();
    // processEvents() does not carry out deleteLater() here, so deferred deletions are sent
    // explicitly; three rounds give follow-up events their turn.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(row.text(), QStringLiteral("1 provider hidden."));
    EXPECT_TRUE(row.isVisibleTo(&host));
    host.hide();
    EXPECT_EQ(row.text(), QString()); // gone: the list has nothing left to offer
    // Only the Undo is lost: the tool stays off.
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
