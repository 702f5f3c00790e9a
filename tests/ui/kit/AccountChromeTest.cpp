/*
 * Checks the account widgets by building them without showing them and reading back their colours,
 * sizes, geometry, child widgets and callbacks. The chip, tab and picker tests each stand alone,
 * while the folder status tests share a fixture that builds the view, finds its buttons and
 * collects the ids its two callbacks receive. Rows are recognised by their object names,
 * "untracked" and "missing", so renaming those in the widget breaks the lookups here. The last
 * test puts the widgets on one sheet and passes only if the picture of it can be written.
 */
#include "core/ToolID.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/AccountFolderStatusRows.h"
#include "ui/kit/AccountLabelChip.h"
#include "ui/kit/AccountTagColorPicker.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderTabLabel.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

using accounts::AccountKind;
using accounts::AccountTagColor;

TEST(AccountLabelChipTest, WithoutTagUsesTheToolAccent)
{
    const AccountLabelChip chip(QStringLiteral("CL2"), AccountKind::Claude, std::nullopt);
    const QColor accent = core::accentColor(core::ToolID::Claude);
    EXPECT_EQ(chip.textColor(), accent);
    // rgb() leaves out the alpha, so the colour is compared on its own here and the 12 % opacity
    // separately; the tolerance covers the rounding of a stored alpha.
    EXPECT_EQ(chip.fillColor().rgb(), accent.rgb());
    EXPECT_NEAR(chip.fillColor().alphaF(), 0.12, 0.01);
}

TEST(AccountLabelChipTest, TagGivesItsTextAndFill)
{
    const AccountLabelChip yellow(QStringLiteral("WK"), AccountKind::Codex,
                                  AccountTagColor::Yellow);
    // Lightness runs from 0 to 255, so below 60 means dark text on the yellow fill, while navy
    // below needs white.
    EXPECT_LT(yellow.textColor().lightness(), 60);
    // The tag's colour depends on whether the palette is dark, so the expected value is taken for
    // the chip's own palette and the test holds in either theme.
    EXPECT_EQ(yellow.fillColor(),
              accounts::color(AccountTagColor::Yellow, isDark(yellow.palette())));
    const AccountLabelChip navy(QStringLiteral("WK"), AccountKind::Codex, AccountTagColor::Navy);
    EXPECT_EQ(navy.textColor(), QColor(Qt::white));
}

TEST(ProviderTabLabelTest, TaggedIconTabKeepsItsSizeAndDimsWhenNotSelected)
{
    ProviderTabLabel tab(core::ToolID::Claude, QStringLiteral("Claude"), true,
                         AccountTagColor::Teal);
    EXPECT_EQ(tab.sizeHint(), QSize(18, 18));
    // Selection shows in the badge's opacity alone: the size hint is read before and after, so
    // picking a tab never asks its row for more room.
    EXPECT_DOUBLE_EQ(tab.badgeOpacity(), 0.7);
    tab.setSelected(true);
    EXPECT_EQ(tab.sizeHint(), QSize(18, 18));
    EXPECT_DOUBLE_EQ(tab.badgeOpacity(), 1.0);
}

TEST(ProviderTabLabelTest, UntaggedIconTabIsSixteenByEighteen)
{
    const ProviderTabLabel tab(core::ToolID::Codex, QStringLiteral("Codex"), true, std::nullopt);
    // The tagged icon tab above asks for 18 by 18, so a tag costs two pixels of width and no
    // height.
    EXPECT_EQ(tab.sizeHint(), QSize(16, 18));
}

TEST(ProviderTabLabelTest, TextTabWithoutTagHasNoDotGap)
{
    const ProviderTabLabel plain(core::ToolID::Codex, QStringLiteral("Work"), false, std::nullopt);
    const ProviderTabLabel tagged(core::ToolID::Codex, QStringLiteral("Work"), false,
                                  AccountTagColor::Red);
    // Both tabs carry the same text, so its width cancels out and the difference does not depend
    // on the font.
    EXPECT_EQ(tagged.sizeHint().width() - plain.sizeHint().width(), 10); // 6 dot + 4 spacing
}

TEST(AccountTagColorPickerTest, ShowsTwentyFourSwatchesInThreeRowsOfEight)
{
    AccountTagColorPicker picker;
    picker.adjustSize();
    const QList<TagColorSwatch*> swatches = picker.swatches();
    // Fatal on a mismatch, since the fixed indexes up to 23 below would otherwise read past the
    // end of the list.
    ASSERT_EQ(swatches.size(), 24);
    EXPECT_TRUE(swatches.first()->isSelected());
    EXPECT_EQ(swatches.first()->toolTip(), QStringLiteral("No color"));
    // Index 7 still shares the top of index 0, index 8 opens the second row at the same left edge,
    // and 16 to 23 form the third.
    EXPECT_EQ(swatches[7]->geometry().top(), swatches[0]->geometry().top());
    EXPECT_GT(swatches[8]->geometry().top(), swatches[0]->geometry().top());
    EXPECT_EQ(swatches[8]->geometry().left(), swatches[0]->geometry().left());
    EXPECT_EQ(swatches[23]->geometry().top(), swatches[16]->geometry().top());
    // Swatches of 20 with gaps of 6 give 160 + 42 = 202 wide and 60 + 12 = 72 high, so there is no
    // room for an outer margin.
    EXPECT_EQ(picker.sizeHint(), QSize(8 * 20 + 7 * 6, 3 * 20 + 2 * 6));
}

TEST(AccountTagColorPickerTest, PressingASwatchChoosesItsColour)
{
    AccountTagColorPicker picker;
    picker.adjustSize();
    // The outer optional tells whether the signal came at all and the inner one holds its value,
    // where empty means no colour. A single optional could not tell a missing signal from a choice
    // of "No color".
    std::optional<std::optional<AccountTagColor>> chosen;
    QObject::connect(&picker, &AccountTagColorPicker::selectionChosen, &picker,
                     [&chosen](std::optional<AccountTagColor> color) { chosen = color; });
    TagColorSwatch* hotPink = picker.swatches()[17]; // the seventeenth colour
    EXPECT_EQ(hotPink->toolTip(), QStringLiteral("Hot Pink"));
    QTest::mouseClick(hotPink, Qt::LeftButton);
    EXPECT_EQ(chosen, std::optional<AccountTagColor>(AccountTagColor::HotPink));
    EXPECT_EQ(picker.selection(), AccountTagColor::HotPink);
    EXPECT_TRUE(hotPink->isSelected());
    // Selection is exclusive: the "No color" swatch, selected at the start, has to give way.
    EXPECT_FALSE(picker.swatches().first()->isSelected());
}

class AccountFolderStatusRowsTest : public ::testing::Test {
protected:
    using Row = AccountFolderStatusRows::Untracked;

    // Both lists use the same row type, and the list a row is in decides how it is drawn. The
    // callbacks hold a pointer to the fixture, so the view must die first, which a local in the
    // test body ensures.
    std::unique_ptr<AccountFolderStatusRows> rows(QList<Row> untracked, QList<Row> missing)
    {
        return std::make_unique<AccountFolderStatusRows>(
            std::move(untracked), std::move(missing),
            [this](const QString& id) { tracked.append(id); },
            [this](const QString& id) { removed.append(id); });
    }

    // Searches the widgets named rowName at any depth below parent and returns the first button
    // whose text equals title exactly, or null when no row has one.
    static QPushButton* button(QWidget& parent, const QString& rowName, const QString& title)
    {
        for (QWidget* row : parent.findChildren<QWidget*>(rowName)) {
            for (QPushButton* candidate : row->findChildren<QPushButton*>()) {
                if (candidate->text() == title) {
                    return candidate;
                }
            }
        }
        return nullptr;
    }

    // The fields are id, shown path and detail. The id is the full path and the shown one starts
    // with "~", so a callback that passed on the wrong field would fail the comparison.
    const Row m_work{QStringLiteral("/home/ada/.claude-work"), QStringLiteral("~/.claude-work"),
                     QStringLiteral("No Claude Code files found in it yet")};
    const Row m_gone{QStringLiteral("/home/ada/.claude-old"), QStringLiteral("~/.claude-old"),
                     QStringLiteral("This folder was an account and has been renamed or deleted "
                                    "since. Remove it here, or add its new location with Choose "
                                    "folder.")};
    QStringList tracked;
    QStringList removed;
};

TEST_F(AccountFolderStatusRowsTest, EmptyListsShowNothing)
{
    const auto view = rows({}, {});
    EXPECT_TRUE(view->findChildren<QWidget*>().isEmpty());
}

TEST_F(AccountFolderStatusRowsTest, MissingRowsAloneHaveNoHeader)
{
    const auto view = rows({}, {m_gone});
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("header")), nullptr);
    const QList<QWidget*> missing = view->findChildren<QWidget*>(QStringLiteral("missing"));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing.first()->toolTip(), m_gone.detail);
    ASSERT_NE(button(*view, QStringLiteral("missing"), QStringLiteral("Remove")), nullptr);
}

TEST_F(AccountFolderStatusRowsTest, MissingRowLeadsWithASmallOrangeWarning)
{
    const auto view = rows({}, {m_gone});
    const auto* symbol = view->findChild<system::SymbolView*>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(symbol->size(), QSize(10, 10));
    EXPECT_EQ(symbol->color(), QColor(255, 149, 0));
}

TEST_F(AccountFolderStatusRowsTest, ButtonsReportTheRowIdNotItsPath)
{
    const auto view = rows({m_work}, {m_gone});
    EXPECT_NE(view->findChild<QLabel*>(QStringLiteral("header")), nullptr);
    // click() runs the callbacks before it returns, so the lists can be read straight afterwards
    // without an event loop.
    button(*view, QStringLiteral("untracked"), QStringLiteral("Track"))->click();
    button(*view, QStringLiteral("missing"), QStringLiteral("Remove"))->click();
    EXPECT_EQ(tracked, QStringList{m_work.id});
    EXPECT_EQ(removed, QStringList{m_gone.id});
    // The rows stay until the container rebuilds the view.
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("untracked")).size(), 1);
}

TEST_F(AccountFolderStatusRowsTest, UntrackedRowShowsDetailWithoutTooltip)
{
    const auto view = rows({m_work}, {});
    QWidget* row = view->findChild<QWidget*>(QStringLiteral("untracked"));
    ASSERT_NE(row, nullptr);
    // The explanation has one place per kind of row: a visible label here, the tooltip for a
    // missing folder.
    EXPECT_TRUE(row->toolTip().isEmpty());
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("detail"))->text(), m_work.detail);
}

// Renders the account chrome into one picture, to look at while changing the drawing.
TEST_F(AccountFolderStatusRowsTest, RendersTheAccountChrome)
{
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    // This layout has no parent until addLayout() below, which also hands its widgets to the
    // sheet. The sheet then owns everything created with new here.
    auto* chips = new QHBoxLayout;
    chips->addWidget(new AccountLabelChip(QStringLiteral("CL1"), AccountKind::Claude, {}));
    chips->addWidget(
        new AccountLabelChip(QStringLiteral("WORK"), AccountKind::Claude, AccountTagColor::Navy));
    chips->addWidget(
        new AccountLabelChip(QStringLiteral("CX2"), AccountKind::Codex, AccountTagColor::Yellow));
    auto* selected = new ProviderTabLabel(core::ToolID::Claude, QStringLiteral("Claude"), true,
                                          AccountTagColor::Teal);
    selected->setSelected(true);
    chips->addWidget(selected);
    chips->addWidget(new ProviderTabLabel(core::ToolID::Codex, QStringLiteral("Codex"), true,
                                          AccountTagColor::Teal));
    chips->addWidget(new ProviderTabLabel(core::ToolID::Codex, QStringLiteral("Personal"), false,
                                          AccountTagColor::HotPink));
    chips->addStretch();
    column->addLayout(chips);
    column->addWidget(new AccountTagColorPicker(AccountTagColor::HotPink));
    // The long path shows how a row copes with text wider than the sheet. The empty callbacks are
    // enough because nothing is clicked.
    column->addWidget(new AccountFolderStatusRows(
        {m_work},
        {Row{m_gone.id, QStringLiteral("~/work/clients/a-very-long-client-name/.claude"),
             m_gone.detail}},
        {}, {}));
    sheet.resize(360, 260);
    const QImage image = sheet.grab().toImage();
    EXPECT_FALSE(image.isNull());
    const QString out = quillmere::testing::renderFile(QStringLiteral("account-chrome.png"));
    EXPECT_TRUE(image.save(out));
}

} // namespace
} // namespace quillmere::ui::kit
