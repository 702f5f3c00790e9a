/*
 * Checks how the stored appearance setting is read and how it is put on windows as a palette. An
 * integer preference becomes a mode, the applier sets or clears one window's palette and remembers
 * the mode, and the binding does this for top-level windows as they are shown and whenever the
 * preference changes. System is the absence of a mode: windowMode() is then empty and the window
 * follows the desktop. Most checks look at the lightness of the window colour, with the middle of
 * the 0 to 255 scale as the border between dark and light.
 */
#include "model/AppearanceMode.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/WindowAppearanceApplier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

// Without a stored value the key is not written at all, which is a different input from a stored
// 0.
struct StoredCase {
    const char* name;
    std::optional<qint64> stored;
    AppearanceMode expected;
};

// Only 1 and 2 choose a fixed look. Zero, a missing key and numbers outside the range, such as 5
// and -1, give System.
const StoredCase kStoredCases[] = {
    {"Unset", std::nullopt, AppearanceMode::System},
    {"Zero", 0, AppearanceMode::System},
    {"Light", 1, AppearanceMode::Light},
    {"Dark", 2, AppearanceMode::Dark},
    {"Five", 5, AppearanceMode::System},
    {"Negative", -1, AppearanceMode::System},
};

class StoredAppearanceModeTest : public ::quillmere::testing::TableTest<StoredCase> {};

TABLE_TEST_P(StoredAppearanceModeTest, ReadsUnknownValuesAsSystem)
{
    // Declared before the preferences, so the directory outlives the object that keeps its file
    // there.
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("prefs.json")));
    if (GetParam().stored) {
        preferences.setInteger(QStringLiteral("QM.appearanceMode"), *GetParam().stored);
    }
    EXPECT_EQ(storedAppearanceMode(preferences), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, StoredAppearanceModeTest, kStoredCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The text "2" is not converted to the number, so it does not mean Dark.
TEST(StoredAppearanceModeTextTest, TextValueReadsAsSystem)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("prefs.json")));
    preferences.setString(QStringLiteral("QM.appearanceMode"), QStringLiteral("2"));
    EXPECT_EQ(storedAppearanceMode(preferences), AppearanceMode::System);
}

// Notes whether the window's palette was assigned.
class PaletteWatch : public QObject {
public:
    // Stays true once set, so a watch serves for one check only.
    bool changed = false;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange) {
            changed = true;
        }
        // Lets the event through, so watching does not change how the window handles it.
        return false;
    }
};

TEST(WindowAppearanceApplierTest, DarkThenSystemFollowsTheDesktopAgain)
{
    QWidget window;
    // Taken before any mode is applied, as the colour the window has to return to.
    const QColor desktopWindow = window.palette().color(QPalette::Window);
    WindowAppearanceApplier::apply(window, AppearanceMode::Dark);
    EXPECT_EQ(WindowAppearanceApplier::windowMode(window), AppearanceMode::Dark);
    EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 128);
    WindowAppearanceApplier::apply(window, AppearanceMode::System);
    EXPECT_EQ(WindowAppearanceApplier::windowMode(window), std::nullopt);
    // The attribute tells whether the window holds a palette of its own. Comparing colours alone
    // would also pass for an assigned copy of the desktop's palette.
    EXPECT_FALSE(window.testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(window.palette().color(QPalette::Window), desktopWindow);
}

// The island is dark whatever the setting: a window with a look of its own keeps it.
TEST(WindowAppearanceApplierTest, AWindowWithItsOwnLookKeepsIt)
{
    QWidget window;
    window.setProperty(ui::kit::kOwnLookProperty, true);
    window.setPalette(ui::kit::darkPalette());
    // System is tried as well as Light, because clearing the palette would take away the window's
    // own look just as surely as replacing it. No mode is recorded in either case.
    for (const AppearanceMode mode : {AppearanceMode::Light, AppearanceMode::System}) {
        WindowAppearanceApplier::apply(window, mode);
        EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 128);
        EXPECT_EQ(WindowAppearanceApplier::windowMode(window), std::nullopt);
    }
}

TEST(WindowAppearanceApplierTest, UnchangedModeLeavesTheWindowAlone)
{
    QWidget window;
    WindowAppearanceApplier::apply(window, AppearanceMode::Dark);
    PaletteWatch watch;
    // Installed after the first apply(), so only a palette change caused by the repeated call is
    // noticed.
    window.installEventFilter(&watch);
    WindowAppearanceApplier::apply(window, AppearanceMode::Dark);
    EXPECT_FALSE(watch.changed);
}

// The applier is given a child widget, but the mode lands on the window that contains it, and only
// once the pending events have been delivered.
TEST(WindowAppearanceApplierTest, AppliesToTheContentsWindowOnTheNextTurn)
{
    QWidget window;
    auto* content = new QWidget(&window);
    new WindowAppearanceApplier(*content, AppearanceMode::Light);         // a child of content
    EXPECT_EQ(WindowAppearanceApplier::windowMode(window), std::nullopt); // not yet
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(WindowAppearanceApplier::windowMode(window), AppearanceMode::Light);
}

// Gives each test its own preferences file, so a mode stored by one test cannot reach the next.
class WindowAppearanceBindingTest : public ::testing::Test {
protected:
    static bool isDark(const QWidget& window)
    {
        return window.palette().color(QPalette::Window).lightness() < 128;
    }

    // Must stay above m_preferences: members are initialized in the order of declaration, and the
    // file path is taken from this one.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("prefs.json"))};
};

// The mode is stored before the binding exists and the window is made after it. Showing the window
// is enough, with no events processed by hand.
TEST_F(WindowAppearanceBindingTest, AWindowShownLaterTakesTheStoredLook)
{
    m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), 2);
    WindowAppearanceBinding binding(m_preferences);
    QWidget window;
    window.show();
    EXPECT_EQ(WindowAppearanceApplier::windowMode(window), AppearanceMode::Dark);
    EXPECT_TRUE(isDark(window));
}

TEST_F(WindowAppearanceBindingTest, AChangeReachesOpenWindowsAtOnce)
{
    WindowAppearanceBinding binding(m_preferences);
    QWidget first;
    QWidget second;
    first.show();
    EXPECT_EQ(WindowAppearanceApplier::windowMode(first), std::nullopt);

    // Writing the preference is all that is needed: the next lines see the new look without an
    // event being delivered in between.
    m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), 2);
    EXPECT_TRUE(isDark(first));
    EXPECT_TRUE(isDark(second)); // built but not shown yet: ready when it is

    m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), 1);
    EXPECT_EQ(WindowAppearanceApplier::windowMode(first), AppearanceMode::Light);
    EXPECT_FALSE(isDark(first));

    // Going back to 0 removes the palette instead of assigning a light one, so the window is free
    // to follow the desktop again.
    m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), 0);
    EXPECT_EQ(WindowAppearanceApplier::windowMode(first), std::nullopt);
    EXPECT_FALSE(first.testAttribute(Qt::WA_SetPalette));
}

// Only the window records a mode. The child gets its dark colours by inheritance, so a palette set
// on the child itself is not needed.
TEST_F(WindowAppearanceBindingTest, ChildWidgetsAreLeftToTheirWindow)
{
    m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), 2);
    WindowAppearanceBinding binding(m_preferences);
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    EXPECT_EQ(WindowAppearanceApplier::windowMode(*child), std::nullopt);
    EXPECT_TRUE(isDark(*child)); // inherited from the window
}

} // namespace
} // namespace quillmere::app
