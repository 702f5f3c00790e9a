/*
 * Checks which entries a provider's context menu offers and what choosing one changes. Each test
 * first puts the model into a state, then has menu() build the entries for Kimi at a fixed moment.
 * The titles are compared or an entry's handler is run through choose(), and the effect is read
 * back from the same model or from the preferences. State has to be set before menu() is called,
 * because the entries are decided there.
 */
#include "ui/popover/ProviderContextMenu.h"

#include "model/AppViewModelFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::popover {
namespace {

using core::ToolID;

// The moment handed to the menu as now. Block times are written relative to it, so whether a block
// has passed does not depend on when the test runs.
const base::Instant kProviderContextNow = base::Instant::fromSecondsSince1970(1'800'000'000);

class ProviderContextMenuTest : public app::testing::AppViewModelFixture {
protected:
    void SetUp() override
    {
        fake(ToolID::Kimi).configured = true;
        // Qwen is there so that a test can take Kimi out of the menu bar and still leave a tool in
        // it.
        model().setEnabledToolIDs({ToolID::Kimi, ToolID::Qwen});
        model().setMenuBarEnabledToolIDs({ToolID::Kimi, ToolID::Qwen});
    }

    QList<PopoverMenuItem> menu(const ProviderMenuAccount& account, bool pinned = false)
    {
        return providerContextMenu(ToolID::Kimi, account, ProviderMenuPlace{&model(), pinned},
                                   m_preferences, kProviderContextNow);
    }

    static QStringList titles(const QList<PopoverMenuItem>& items)
    {
        QStringList list;
        for (const PopoverMenuItem& item : items) {
            list.append(item.title);
        }
        return list;
    }

    // Runs the first entry whose title matches exactly. A missing title is a non-fatal failure, so
    // the test is marked failed and the caller's later expectations still run.
    static void choose(const QList<PopoverMenuItem>& items, const QString& title)
    {
        for (const PopoverMenuItem& item : items) {
            if (item.title == title) {
                item.handler();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }
};

const QString kWebsite = QStringLiteral("Open Kimi website");
const QString kSettings = QStringLiteral("Kimi settings\u2026");
const QString kHide = QStringLiteral("Hide from the tray until it resets");
const QString kShowAgain = QStringLiteral("Show in the tray again");

TEST_F(ProviderContextMenuTest, TabOfABlockedToolOffersToHideUntilTheReset)
{
    fake(ToolID::Kimi).blocked = kProviderContextNow + 600;
    const QList<PopoverMenuItem> items = menu(ProviderMenuAccount::none());
    EXPECT_EQ(titles(items), (QStringList{kWebsite, kSettings, kHide}));
    choose(items, kHide);
    EXPECT_TRUE(model().mutedToolIDs().contains(ToolID::Kimi));
    // The mute ends at the very instant the block ends, 600 seconds after now.
    EXPECT_EQ(model().mutedUntil().value(ToolID::Kimi), kProviderContextNow + 600);
}

TEST_F(ProviderContextMenuTest, MutedToolOffersToShowAgain)
{
    model().mute(ToolID::Kimi);
    const QList<PopoverMenuItem> items = menu(ProviderMenuAccount::none());
    EXPECT_EQ(titles(items), (QStringList{kWebsite, kSettings, kShowAgain}));
    choose(items, kShowAgain);
    EXPECT_FALSE(model().mutedToolIDs().contains(ToolID::Kimi));
}

TEST_F(ProviderContextMenuTest, BlockTimeAlreadyPastOffersNoHide)
{
    fake(ToolID::Kimi).blocked = kProviderContextNow - 1;
    EXPECT_EQ(titles(menu(ProviderMenuAccount::none())), (QStringList{kWebsite, kSettings}));
}

TEST_F(ProviderContextMenuTest, ToolOutsideTheMenuBarHasOnlyWebsiteAndSettings)
{
    fake(ToolID::Kimi).blocked = kProviderContextNow + 600;
    // Kimi stays enabled and blocked, so its absence from the menu bar alone accounts for the
    // missing hide entry.
    model().setMenuBarEnabledToolIDs({ToolID::Qwen});
    EXPECT_EQ(titles(menu(ProviderMenuAccount::none())), (QStringList{kWebsite, kSettings}));
}

TEST_F(ProviderContextMenuTest, CardStackWithAnAccountChosenHasNoMuteEntry)
{
    fake(ToolID::Kimi).blocked = kProviderContextNow + 600;
    // The block is the same one that offers hiding in the first test; here an account is selected
    // and the menu is asked for the current one.
    model().setSelectedAccountID(ToolID::Kimi, QStringLiteral("tool:kimi"));
    EXPECT_EQ(titles(menu(ProviderMenuAccount::current())), (QStringList{kWebsite, kSettings}));
}

TEST_F(ProviderContextMenuTest, ShowDetailsInThePopoverSelectsToolAndDefaultAccount)
{
    model().setHomeSelected(true);
    // An account is selected beforehand so that its removal can be seen; the default account is
    // stored as no entry at all.
    model().setSelectedAccountID(ToolID::Kimi, QStringLiteral("x"));
    const QList<PopoverMenuItem> items = menu(ProviderMenuAccount::given(std::nullopt));
    EXPECT_EQ(titles(items).first(), QStringLiteral("Show details"));
    choose(items, QStringLiteral("Show details"));
    EXPECT_FALSE(model().isHomeSelected());
    EXPECT_EQ(model().selectedToolID(), ToolID::Kimi);
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Kimi));
}

TEST_F(ProviderContextMenuTest, ShowDetailsInThePinnedWindowSwitchesOnlyThatWindow)
{
    model().setHomeSelected(true);
    model().setSelectedAccountID(ToolID::Kimi, QStringLiteral("x"));
    choose(menu(ProviderMenuAccount::given(std::nullopt), true), QStringLiteral("Show details"));
    // Home stays selected in the model, because the pinned window keeps its own tool in the
    // preferences. The account choice is shared, so it is cleared here too.
    EXPECT_TRUE(model().isHomeSelected());
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Kimi));
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.pinnedWindow.toolRaw")),
              QStringLiteral("kimi"));
}

} // namespace
} // namespace quillmere::ui::popover
