#include "app/ApplicationDelegate.h"

#include "app/QuillmereApp.h"
#include "base/Clock.h"
#include "model/AppViewModelFixture.h"
#include "support/TableTest.h"
#include "system/FreedesktopNotificationCenter.h"
#include "system/NotificationRequest.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace quillmere::app::testing {
namespace {

QUrl toolURL(const QString& tool)
{
    return QUrl(QStringLiteral("quillmere://tool/") + tool);
}

class ApplicationDelegateTest : public AppViewModelFixture {
protected:
    ApplicationDelegate m_delegate;
};

TEST_F(ApplicationDelegateTest, KeepsTheFourNewestURLsUntilTheModelArrives)
{
    const QStringList tools{QStringLiteral("claude"), QStringLiteral("codex"),
                            QStringLiteral("cursor"), QStringLiteral("copilot"),
                            QStringLiteral("gemini"), QStringLiteral("kimi")};
    for (const QString& tool : tools) {
        m_delegate.openURLs({toolURL(tool)});
    }
    ASSERT_EQ(m_delegate.pendingURLs().size(), 4);
    EXPECT_EQ(m_delegate.pendingURLs().first(), toolURL(QStringLiteral("cursor")));

    QSignalSpy popovers(&model(), &AppViewModel::popoverRequested);
    m_delegate.setAppViewModel(&model());
    m_delegate.replayPendingURLs();
    m_delegate.replayPendingURLs(); // a second hand-over replays nothing
    EXPECT_EQ(popovers.size(), 4);
    EXPECT_EQ(model().selectedToolID(), core::ToolID::Kimi);
    EXPECT_TRUE(m_delegate.pendingURLs().isEmpty());
}

TEST_F(ApplicationDelegateTest, URLAfterTheModelIsHandledAtOnce)
{
    m_delegate.setAppViewModel(&model());
    m_delegate.openURLs({toolURL(QStringLiteral("codex"))});
    EXPECT_TRUE(m_delegate.pendingURLs().isEmpty());
    EXPECT_EQ(model().selectedToolID(), core::ToolID::Codex);
}

TEST_F(ApplicationDelegateTest, ReopenOpensOnlyQuillmereArguments)
{
    m_delegate.handleReopen({QStringLiteral("--verbose"), QStringLiteral("https://x.test/"),
                             QStringLiteral("quillmere://tool/gemini")});
    EXPECT_EQ(m_delegate.pendingURLs(), QList<QUrl>{toolURL(QStringLiteral("gemini"))});
}

TEST_F(ApplicationDelegateTest, LaterStartWithoutAnAddressAsksToBeShown)
{
    m_delegate.setAppViewModel(&model());
    QSignalSpy shown(&m_delegate, &ApplicationDelegate::showRequested);
    QSignalSpy popovers(&model(), &AppViewModel::popoverRequested);
    m_delegate.handleLaterStart({QStringLiteral("--verbose"), QStringLiteral("https://x.test/")});
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(popovers.size(), 0);
}

TEST_F(ApplicationDelegateTest, LaterStartWithAnAddressOpensIt)
{
    m_delegate.setAppViewModel(&model());
    QSignalSpy shown(&m_delegate, &ApplicationDelegate::showRequested);
    QSignalSpy popovers(&model(), &AppViewModel::popoverRequested);
    m_delegate.handleLaterStart({toolURL(QStringLiteral("codex")).toString()});
    EXPECT_EQ(shown.size(), 0);
    EXPECT_EQ(popovers.size(), 1);
    EXPECT_EQ(model().selectedToolID(), core::ToolID::Codex);
}

TEST_F(ApplicationDelegateTest, FirstStartWithoutAnAddressShowsNothing)
{
    m_delegate.setAppViewModel(&model());
    QSignalSpy shown(&m_delegate, &ApplicationDelegate::showRequested);
    m_delegate.handleReopen({});
    EXPECT_EQ(shown.size(), 0);
}

struct PresentationCase {
    const char* name;
    const char* identifier;
    bool inFront;
    bool expected;
};

const PresentationCase kPresentationCases[] = {
    {"BankedResetExpiryInFront", "qm.codex.banked-reset-expiry.r1.3600", true, true},
    {"UsageNoticeInFront", "qm.codex.usage.90", true, false},
    {"PrefixWithoutItsDotInFront", "qm.codex.banked-reset-expiry", true, false},
    {"UsageNoticeInBackground", "qm.codex.usage.90", false, true},
    {"BankedResetExpiryInBackground", "qm.codex.banked-reset-expiry.r1.3600", false, true},
};

class NotificationPresentationTest : public ::quillmere::testing::TableTest<PresentationCase> {};

// While one of our windows has the focus, only the banked-reset expiry warnings are shown.
TABLE_TEST_P(NotificationPresentationTest, ShowsOnlyBankedResetExpiryWhileInFront)
{
    const PresentationCase& c = GetParam();
    EXPECT_EQ(
        ApplicationDelegate::presentsNotification(QString::fromLatin1(c.identifier), c.inFront),
        c.expected);
}

INSTANTIATE_TABLE(Cases, NotificationPresentationTest, kPresentationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct InFrontCase {
    const char* name;
    const char* platform;
    bool focused;
    bool expected;
};

const InFrontCase kInFrontCases[] = {
    {"X11Focused", "xcb", true, true},
    {"X11Elsewhere", "xcb", false, false},
    {"WaylandFocused", "wayland", true, true},
    // Headless platforms focus every window they show, and nobody sees any of them.
    {"OffscreenFocused", "offscreen", true, false},
    {"MinimalFocused", "minimal", true, false},
};

class InFrontTest : public ::quillmere::testing::TableTest<InFrontCase> {};

TABLE_TEST_P(InFrontTest, NeedsTheKeyboardFocusOnAPlatformAPersonSees)
{
    const InFrontCase& c = GetParam();
    const QWindow window;
    EXPECT_EQ(ApplicationDelegate::isApplicationInFront(QString::fromLatin1(c.platform),
                                                        c.focused ? &window : nullptr),
              c.expected);
}

INSTANTIATE_TABLE(Cases, InFrontTest, kInFrontCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The rule as the program installs it, over a center with no desktop to show on: a notice it
// tries to show fails, one it holds back counts as handled. The offscreen platform the tests
// run on moves the focus like a desktop's; the rule is told it is X11's.
class FocusPresentationTest : public ::testing::Test {
protected:
    FocusPresentationTest()
    {
        ApplicationDelegate::installPresentationRule(m_center, QStringLiteral("xcb"));
    }

    // Whether the center held `identifier`'s notice back rather than try to show it.
    bool heldBack(const QString& identifier)
    {
        const system::NotificationRequest notice{identifier,
                                                 QStringLiteral("Codex"),
                                                 QString(),
                                                 QStringLiteral("90% used"),
                                                 QStringLiteral("qm.codex"),
                                                 std::nullopt};
        return QCoro::waitFor(m_center.add(notice)).status.isOk();
    }
    static bool focusMovesTo(const QWidget* widget)
    {
        const QWindow* wanted = widget ? widget->windowHandle() : nullptr;
        return QTest::qWaitFor([wanted] { return QGuiApplication::focusWindow() == wanted; },
                               10000);
    }

    QTemporaryDir m_folder;
    base::ManualClock m_clock;
    system::FreedesktopNotificationCenter m_center{
        m_clock, m_folder.filePath(QStringLiteral("pending-notifications.json")),
        QDBusConnection(QStringLiteral("none"))};
    const QString m_usage = QStringLiteral("qm.codex.usage.90");
    const QString m_expiry = QStringLiteral("qm.codex.banked-reset-expiry.r1.3600");
};

TEST_F(FocusPresentationTest, OnlyAWindowWithTheKeyboardFocusHoldsNoticesBack)
{
    auto settings = std::make_unique<QWidget>();
    settings->show();
    settings->activateWindow();
    ASSERT_TRUE(focusMovesTo(settings.get()));
    EXPECT_TRUE(heldBack(m_usage));
    EXPECT_FALSE(heldBack(m_expiry));

    settings.reset();
    ASSERT_TRUE(focusMovesTo(nullptr));
    EXPECT_FALSE(heldBack(m_usage));
}

// The floating window that stands in for a missing tray stays open all day: once the user works
// elsewhere it holds nothing back. The offscreen desktop moves the focus only between our own
// windows, and a window that goes takes the focus with it: that leaves the floating window open
// without the focus, as a click into another program does.
TEST_F(FocusPresentationTest, AnOpenWindowWithoutTheFocusHoldsNothingBack)
{
    QWidget floating;
    floating.show();
    floating.activateWindow();
    ASSERT_TRUE(focusMovesTo(&floating));
    EXPECT_TRUE(heldBack(m_usage));

    auto elsewhere = std::make_unique<QWidget>();
    elsewhere->show();
    elsewhere->activateWindow();
    ASSERT_TRUE(focusMovesTo(elsewhere.get()));
    elsewhere.reset();
    ASSERT_TRUE(focusMovesTo(nullptr));
    ASSERT_TRUE(floating.isVisible());
    EXPECT_FALSE(heldBack(m_usage));
}

// Run headless, as `make run` does without a display, nobody sees the focused window: every
// notice shows.
TEST(HeadlessPresentationTest, AFocusedWindowNobodySeesHoldsNothingBack)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QTemporaryDir folder;
    base::ManualClock clock;
    system::FreedesktopNotificationCenter center(
        clock, folder.filePath(QStringLiteral("pending-notifications.json")),
        QDBusConnection(QStringLiteral("none")));
    ApplicationDelegate::installPresentationRule(center);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&window] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 10000));
    const system::NotificationRequest notice{
        QStringLiteral("qm.codex.usage.90"), QStringLiteral("Codex"),    QString(),
        QStringLiteral("90% used"),          QStringLiteral("qm.codex"), std::nullopt};
    // Tried on the desktop, which is not there, rather than held back.
    EXPECT_FALSE(QCoro::waitFor(center.add(notice)).status.isOk());
}

struct MigrationCase {
    const char* name;
    bool onboardingCompleted;
    std::optional<bool> storedIcons;
    std::optional<bool> expectedIcons;
};

const MigrationCase kMigrationCases[] = {
    {"FreshInstallKeepsDefaults", false, std::nullopt, std::nullopt},
    {"ExistingInstallTurnsIconsOff", true, std::nullopt, false},
    {"ExplicitTrueKept", true, true, true},
    {"ExplicitFalseKept", true, false, false},
};

class ProviderLabelMigrationTest : public AppViewModelFixture,
                                   public ::quillmere::testing::TableRow<MigrationCase> {};

TABLE_TEST_P(ProviderLabelMigrationTest, MigratesOnce)
{
    const MigrationCase& c = GetParam();
    const QString menuBarIcons = QStringLiteral("QM.menuBarProviderIcons");
    m_preferences.setBool(QStringLiteral("QM.onboardingCompleted.v1"), c.onboardingCompleted);
    if (c.storedIcons) {
        m_preferences.setBool(menuBarIcons, *c.storedIcons);
    }
    QuillmereApp::migrateProviderLabelDefaults(m_preferences);
    EXPECT_EQ(m_preferences.boolValue(menuBarIcons), c.expectedIcons);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.popoverProviderIcons")).has_value(),
              c.onboardingCompleted);
    // Once done, a later run leaves a removed value alone.
    m_preferences.remove(menuBarIcons);
    QuillmereApp::migrateProviderLabelDefaults(m_preferences);
    EXPECT_FALSE(m_preferences.contains(menuBarIcons));
}

INSTANTIATE_TABLE(Cases, ProviderLabelMigrationTest, kMigrationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
