/*
 * Checks how the stored text of a token scope becomes the scope in force, and how the menu
 * offering the scopes behaves and is drawn. A table sends each text through fromStoredValue, then
 * validated against the known computers, then scopeTitle, so the title follows the scope that
 * survived the check. The menu tests build the widget from a list of computers, the current scope,
 * a callback for the choice and a fixed present moment. They then read its actions and texts, or
 * draw it into an image and look at single pixels.
 */
#include "ui/popover/TokenScopeMenu.h"

#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QFontInfo>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

using Scope = TokenScopeMenu::Scope;
using RemoteDevice = TokenScopeMenu::RemoteDevice;

// Handed to the menus as the present moment, so the ages written in the rows do not depend on when
// the test runs.
const base::Instant kTokenScopeNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// The first name has an owner in front, which the short title drops ("MacBook Pro") and the menu
// row keeps. The ages are 600 and 7200 seconds, which the rows write as 10 min. and 2 hr.
const QList<RemoteDevice> kRemotes = {
    {QStringLiteral("M-1"), QStringLiteral("Ann's MacBook Pro"), kTokenScopeNow - 600.0, {}},
    {QStringLiteral("M-2"), QStringLiteral("Studio"), kTokenScopeNow - 7200.0, {}},
};

// One stored text and the computers known when it is read. The list belongs to the case, so a row
// can also describe a user with no other computer.
struct ScopeCase {
    const char* name;
    const char* stored;
    QList<RemoteDevice> remotes;
    Scope expectedInForce;
    QString expectedTitle;
};

// An empty text and an id missing from the list both end as all computers. "M-9" is such an id:
// kRemotes holds just M-1 and M-2.
const ScopeCase kScopeCases[] = {
    {"FreshInstallCountsAll", "", kRemotes, Scope::allMacs(), QStringLiteral("All computers")},
    {"StoredAll", "all", kRemotes, Scope::allMacs(), QStringLiteral("All computers")},
    {"StoredLocal", "local", kRemotes, Scope::thisMac(), QStringLiteral("This computer")},
    {"KnownDeviceUsesShortLabel", "M-1", kRemotes, Scope::device(QStringLiteral("M-1")),
     QStringLiteral("MacBook Pro")},
    {"PlainDeviceLabel", "M-2", kRemotes, Scope::device(QStringLiteral("M-2")),
     QStringLiteral("Studio")},
    {"VanishedDeviceFallsBackToAll", "M-9", kRemotes, Scope::allMacs(),
     QStringLiteral("All computers")},
    {"NoRemotesLocalStaysLocal", "local", {}, Scope::thisMac(), QStringLiteral("This computer")},
};

class TokenScopeTest : public ::quillmere::testing::TableTest<ScopeCase> {};

TABLE_TEST_P(TokenScopeTest, StoredTextBecomesTheScopeInForce)
{
    const ScopeCase& c = GetParam();
    // Reading the text takes no list of computers, so this step alone cannot tell that a device is
    // gone.
    const Scope stored = Scope::fromStoredValue(QString::fromLatin1(c.stored));
    // Here a device missing from the list is replaced, while "local" stays in force even with an
    // empty list.
    const Scope inForce = stored.validated(c.remotes);
    EXPECT_EQ(inForce, c.expectedInForce);
    EXPECT_EQ(providers::claude::ClaudeTokenSync::scopeTitle(inForce, c.remotes), c.expectedTitle);
}

INSTANTIATE_TABLE(Cases, TokenScopeTest, kScopeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The way back from scope to text: a device is stored as its bare id, which is what the table
// above feeds to fromStoredValue.
TEST(TokenScopeTest, ScopesStoreAsTheirTexts)
{
    EXPECT_EQ(Scope::allMacs().storedValue(), QStringLiteral("all"));
    EXPECT_EQ(Scope::thisMac().storedValue(), QStringLiteral("local"));
    EXPECT_EQ(Scope::device(QStringLiteral("M-1")).storedValue(), QStringLiteral("M-1"));
}

TEST(TokenScopeMenuTest, RowsListAllThisAndEachRemoteAndPickOne)
{
    // Stays empty until the callback runs, and an empty optional equals no scope, so the
    // comparison below also fails if nothing was called.
    std::optional<Scope> picked;
    TokenScopeMenu menu(
        kRemotes, Scope::thisMac(), [&](Scope scope) { picked = scope; }, kTokenScopeNow);
    QStringList rows;
    QAction* studio = nullptr;
    for (QAction* action : menu.menu()->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        rows.append(action->text());
        // Matched by its beginning, because the row's text goes on with the age after the name.
        if (action->text().startsWith(QStringLiteral("Studio"))) {
            studio = action;
        }
    }
    EXPECT_EQ(rows, QStringList({QStringLiteral("All computers"), QStringLiteral("This computer"),
                                 QStringLiteral("Ann's MacBook Pro · updated 10 min. ago"),
                                 QStringLiteral("Studio · updated 2 hr. ago")}));
    ASSERT_NE(studio, nullptr);
    // The choice is read on the next line with no event loop in between, so the callback has to
    // run inside trigger().
    studio->trigger();
    EXPECT_EQ(picked, Scope::device(QStringLiteral("M-2")));
    // The pick was Studio, yet the name still tells the scope the menu was built with: choosing
    // reports to the callback and does not change the menu itself.
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("Token usage from: This computer"));
}

TEST(TokenScopeMenuTest, LongLabelIsCutAtTheTail)
{
    const QList<RemoteDevice> remotes = {{QStringLiteral("M-3"),
                                          QStringLiteral("A very long computer name that goes on"),
                                          kTokenScopeNow,
                                          {}}};
    const TokenScopeMenu menu(
        remotes, Scope::device(QStringLiteral("M-3")), [](Scope) {}, kTokenScopeNow);
    EXPECT_TRUE(menu.text().contains(QStringLiteral("…"))) << menu.text().toStdString();
}

// The closed menu is a pill: the title alone as its text, a faint capsule, and the chevron drawn
// after the title (no arrow character, no menu indicator of the style's).
TEST(TokenScopeMenuTest, ClosedMenuIsATitleAndAChevronOnACapsule)
{
    TokenScopeMenu menu(
        kRemotes, Scope::allMacs(), [](Scope) {}, kTokenScopeNow);
    EXPECT_EQ(menu.text(), QStringLiteral("All computers"));
    // The title is set at 9 points, drawn as the rest of the popover draws points.
    EXPECT_EQ(QFontInfo(menu.font()).pixelSize(), quillmere::testing::screenPixels(9));
    EXPECT_EQ(menu.font().weight(), QFont::DemiBold);
    // No layout holds the menu, so it is given its preferred size by hand; the sum of widths below
    // holds at that size.
    menu.resize(menu.sizeHint());
    const QImage image = menu.grab().toImage();
    // Measured with the menu's own font, so the expected width follows whichever font the machine
    // supplies.
    const QFontMetrics metrics(menu.font());
    // 6 of padding, the title, 3 of spacing, the 6-point chevron, 6 of padding.
    EXPECT_EQ(image.width(),
              6 + metrics.horizontalAdvance(QStringLiteral("All computers")) + 3 + 6 + 6);
    // Counts the pixels that differ from the capsule's fill in the columns from left up to, but
    // not including, right. Three rows at the top and at the bottom are left out, so the capsule's
    // edge is not taken for ink.
    const auto inked = [&image](int left, int right) {
        int count = 0;
        // Column 2 lies in the 6 pixels of padding before the title, so it shows the bare fill.
        const QColor fill = image.pixelColor(2, image.height() / 2);
        for (int x = left; x < right; ++x) {
            for (int y = 3; y < image.height() - 3; ++y) {
                count += image.pixelColor(x, y) != fill ? 1 : 0;
            }
        }
        return count;
    };
    // The chevron's column has ink; the padding after it has none.
    EXPECT_GT(inked(image.width() - 12, image.width() - 6), 0);
    // Tests a single column, as right is excluded: in an image 100 wide it is column 95, inside
    // the padding of columns 94 to 99.
    EXPECT_EQ(inked(image.width() - 5, image.width() - 4), 0);
    image.save(quillmere::testing::renderFile(QStringLiteral("token-scope-menu.png")));
}

// While the sync folder is away the pill carries a warning symbol before its title, and the
// menu and tooltip open with the sentence saying why.
TEST(TokenScopeMenuTest, AFolderAwayMarkGoesBeforeTheTitleAndAtopTheMenu)
{
    TokenScopeMenu menu(
        kRemotes, Scope::allMacs(), [](Scope) {}, kTokenScopeNow);
    // Called on a finished menu, so the note has to be put in front of rows and a tooltip that
    // already exist.
    menu.markFolderAway();
    const QString note = QStringLiteral(
        "The sync folder is unavailable: other computers' figures are from before it went away.");
    ASSERT_FALSE(menu.menu()->actions().isEmpty());
    const QAction* first = menu.menu()->actions().first();
    EXPECT_EQ(first->text(), note);
    // Disabled, so the sentence can be read but not chosen like a scope.
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(menu.toolTip().startsWith(note));
    // The mark is drawn beside the title and adds nothing to the text.
    EXPECT_EQ(menu.text(), QStringLiteral("All computers"));
    // The title is set at 9 points, drawn as the rest of the popover draws points.
    EXPECT_EQ(QFontInfo(menu.font()).pixelSize(), quillmere::testing::screenPixels(9));
    EXPECT_EQ(menu.font().weight(), QFont::DemiBold);
    menu.resize(menu.sizeHint());
    const QFontMetrics metrics(menu.font());
    // 6 of padding, the 7-point mark, 3 of spacing, the title, 3, the chevron, 6 of padding.
    EXPECT_EQ(menu.width(),
              6 + 7 + 3 + metrics.horizontalAdvance(QStringLiteral("All computers")) + 3 + 6 + 6);
    const QImage image = menu.grab().toImage();
    const QColor fill = image.pixelColor(2, image.height() / 2);
    int ink = 0;
    // Columns 6 to 12 are the mark's seven: the padding takes 0 to 5, and the title starts at 16
    // after 3 of spacing.
    for (int x = 6; x < 13; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            ink += image.pixelColor(x, y) != fill ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 0);
    image.save(quillmere::testing::renderFile(QStringLiteral("token-scope-menu-away.png")));
}

} // namespace
} // namespace quillmere::ui
