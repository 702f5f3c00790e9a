/*
 * Renders the onboarding windows offscreen, saves each picture to the build folder and checks that
 * it isn't one flat colour. The constructor prepares found tools and readings, flow() builds the
 * view on first use, and the tests then step through its pages and hand each one to render(). The
 * order matters: palette, font and folder changes come before the first flow() call, so that the
 * view starts from them. The tray tests run the same helpers once per panel look and compare what
 * the last page and the tour show with a real TrayMenu.
 */
#include "OnboardingFixture.h"
#include "app/TrayMenu.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/onboarding/DoneStep.h"
#include "ui/onboarding/HowItWorksBubble.h"
#include "ui/onboarding/HowItWorksPanel.h"
#include "ui/onboarding/HowItWorksPresenter.h"
#include "ui/onboarding/NotificationOnboardingPresenter.h"
#include "ui/onboarding/OnboardingFlowView.h"

#include <QAbstractAnimation>
#include <QAnimationGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;
using Step = OnboardingFlowView::Step;

// Draws every page offscreen and keeps the pictures in the build folder, to be looked
// at; the test checks that each page draws at the window's size and is not blank.
class OnboardingRenderTest : public testing::OnboardingFixture {
protected:
    // Runs before any test body and before a view exists, so flow() finds these folders and
    // readings in place when it first builds the view. Gemini gets a folder but isn't enabled.
    OnboardingRenderTest()
    {
        makeFolder(QStringLiteral(".claude/projects"));
        makeFolder(QStringLiteral(".codex/sessions"));
        makeFolder(QStringLiteral(".gemini"));
        tool(ToolID::Claude).text = QStringLiteral("42%");
        tool(ToolID::Claude).percent = 42;
        tool(ToolID::Claude).updated = base::Instant::fromSecondsSince1970(1'800'000'000);
        enable({ToolID::Claude, ToolID::Codex});
    }

    // Renders `view` and saves it as "onboarding-<name>.png" in the build folder.
    QImage render(QWidget& view, const QString& name)
    {
        // QSize::isEmpty() is true when either side is zero or less, so only such a view gets 560
        // by 620; a view that has been sized keeps its size.
        view.resize(view.size().isEmpty() ? QSize(560, 620) : view.size());
        // With this attribute show() still runs the layout and show events, but no window appears
        // on the desktop.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        // Let the layouts and scroll areas settle as they would before the first paint.
        QCoreApplication::sendPostedEvents();
        // The picture shows where the arrivals end, not the way there.
        for (QAbstractAnimation* animation : view.findChildren<QAbstractAnimation*>()) {
            // A grouped animation takes its time from its group, so only top-level ones are moved.
            // totalDuration() counts loops: 200 ms played three times gives 600. An endless one
            // reports -1, which setCurrentTime() raises to 0, so it is drawn at its start.
            if (!animation->group() && animation->state() == QAbstractAnimation::Running) {
                animation->setCurrentTime(animation->totalDuration());
            }
        }
        // Deferred deletes normally wait for the event loop, which doesn't run here. Asking for
        // them by type removes widgets that the finished animations handed to deleteLater() before
        // they can be drawn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QImage image = view.grab().toImage();
        // Hidden until the next picture, so the next change of page draws without a fade.
        view.hide();
        image.save(quillmere::testing::renderFile(QStringLiteral("onboarding-") + name +
                                                  QStringLiteral(".png")));
        return image;
    }
    // Samples every seventh pixel in both directions and compares it with the top left one,
    // stopping at the first difference. A 560 by 620 picture has 80 by 89 such points, so a detail
    // narrower than 7 pixels can slip between them. A null image gives false, as the loops don't
    // run.
    static bool hasVariedPixels(const QImage& image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                if (image.pixel(x, y) != first) {
                    return true;
                }
            }
        }
        return false;
    }
    // Built on the first call and reused after that, so the page and the picks carry over from one
    // step of a test to the next.
    OnboardingFlowView& flow()
    {
        if (!m_flow) {
            m_flow = std::make_unique<OnboardingFlowView>(model(), environment());
            m_flow->resize(560, 620);
        }
        return *m_flow;
    }

    // A member of the derived class, so it is destroyed before the fixture whose model and
    // environment it was built from.
    std::unique_ptr<OnboardingFlowView> m_flow;
};

TEST_F(OnboardingRenderTest, DrawsEveryPage)
{
    const QImage welcome = render(flow(), QStringLiteral("welcome"));
    // grab() works in device pixels: at a ratio of 2 the picture is 1120 by 1240, and dividing
    // gives 560 by 620 again.
    EXPECT_EQ(welcome.size() / welcome.devicePixelRatio(), QSize(560, 620));
    EXPECT_TRUE(hasVariedPixels(welcome));
    flow().go(Step::Tools);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("tools"))));
    flow().setPickedTools(QSet<ToolID>{ToolID::Claude, ToolID::Gemini, ToolID::OpenRouter,
                                       ToolID::Codex, ToolID::Copilot});
    // The review page is reached through the page's own primary action instead of go(), so the
    // picks have to be set first.
    flow().primaryAction();
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("review"))));
    flow().go(Step::Notifications);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("notifications"))));
    flow().go(Step::Done);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("done"))));
}

TEST_F(OnboardingRenderTest, DrawsEveryPageAtALargerFont)
{
    const QFont original = QApplication::font();
    QFont larger = original;
    // pointSizeF() is -1 for a font sized in pixels; 10 points stand in then, which gives 12.5.
    larger.setPointSizeF((original.pointSizeF() > 0 ? original.pointSizeF() : 10.0) * 1.25);
    // Set before the first flow() call, so the pages are built with the larger font.
    QApplication::setFont(larger);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("welcome-large"))));
    flow().go(Step::Tools);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("tools-large"))));
    flow().setPickedTools(QSet<ToolID>{ToolID::Copilot, ToolID::OpenRouter});
    flow().primaryAction();
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("review-large"))));
    flow().go(Step::Notifications);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("notifications-large"))));
    flow().go(Step::Done);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("done-large"))));
    NotificationOnboardingPresenter presenter(m_preferences, m_permission, m_clock, [] {});
    // Denied before present(), so the window opens in that state.
    // DrawsTheNotificationPermissionWindow covers a change while it is open.
    m_permission.setStatus(notificationStatus::kDenied);
    presenter.present();
    EXPECT_TRUE(hasVariedPixels(render(*presenter.window(), QStringLiteral("permission-large"))));
    // The font belongs to the whole application and would leak into later tests. The checks above
    // are EXPECTs, which carry on after a failure; an ASSERT would return before this line.
    QApplication::setFont(original);
}

struct TrayLookCase {
    // Becomes part of the test's name and the end of the picture's file name, so it has to suit
    // both.
    const char* name;
    bool dark;
};

const TrayLookCase kTrayLookCases[] = {{"LightPanel", false}, {"DarkPanel", true}};

// Swaps the application's palette for a light or dark one. The old palette is saved in the
// initializer list, before the change, and put back by the destructor, so it returns even when an
// ASSERT leaves the test early.
class OnboardingTrayRenderTest : public OnboardingRenderTest,
                                 public ::quillmere::testing::TableRow<TrayLookCase> {
protected:
    OnboardingTrayRenderTest()
        : m_palette(QApplication::palette())
    {
        QPalette palette = m_palette;
        palette.setColor(QPalette::Window,
                         GetParam().dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf2, 0xf2, 0xf2));
        palette.setColor(QPalette::WindowText, GetParam().dark ? Qt::white : Qt::black);
        QApplication::setPalette(palette);
    }
    ~OnboardingTrayRenderTest() override { QApplication::setPalette(m_palette); }

    const QPalette m_palette;
};

// The last page pictures the tray as the tray itself draws it on this desktop: its very icon,
// on a panel of its look.
TABLE_TEST_P(OnboardingTrayRenderTest, TheLastPageShowsTheTraysOwnIcon)
{
    app::TrayMenu tray(model(), m_preferences, m_clock);
    tray.redraw();
    // Confirms that the tray took its look from the palette; without this the later comparisons
    // could pass on the wrong panel.
    ASSERT_EQ(tray.isDarkPanel(), GetParam().dark);
    PopoverOpener opener;
    opener.capture(tray.statusItem());
    OnboardingEnvironment withTray = environment();
    // Holds the opener by reference, so the opener is declared before the view and outlives it.
    withTray.trayIcon = [&opener] { return opener.capturedIcon(); };
    OnboardingFlowView shown(model(), withTray);
    shown.resize(560, 620);
    shown.go(Step::Done);
    // The cast gives null if go() ended on another kind of page, and the ASSERT stops the test
    // before the pointer is used.
    const auto* done = qobject_cast<DoneStep*>(shown.page());
    ASSERT_NE(done, nullptr);
    const std::optional<PopoverOpener::TrayIcon>& icon = done->preview()->trayIcon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->image, tray.trayImage());
    EXPECT_EQ(icon->darkPanel, GetParam().dark);
    EXPECT_TRUE(hasVariedPixels(
        render(shown, QStringLiteral("done-") + QString::fromLatin1(GetParam().name))));
}

// The tour's first card speaks of the numbers in the icon only while the tray draws them.
TABLE_TEST_P(OnboardingTrayRenderTest, TheTourSpeaksOfNumbersOnlyWhileTheTrayShowsThem)
{
    // Only the text is replaced; percent keeps the 42 from the constructor. The ASSERT_FALSE below
    // confirms that the tray then counts as showing no readings.
    tool(ToolID::Claude).text = QStringLiteral("\u2014");
    enable({ToolID::Claude, ToolID::Codex});
    app::TrayMenu tray(model(), m_preferences, m_clock);
    tray.redraw();
    PopoverOpener opener;
    opener.capture(tray.statusItem());
    HowItWorksPresenter::Environment environment;
    // The environment holds plain pointers to the preferences and the opener, so both must outlive
    // the presenter.
    environment.preferences = &m_preferences;
    environment.opener = &opener;
    environment.onboardingWindowOpen = [] { return false; };
    environment.popoverWindow = []() -> QWidget* { return nullptr; };
    environment.screenArea = [](const QPoint&) { return QRect(0, 0, 1280, 800); };
    HowItWorksPresenter presenter(environment);
    ASSERT_FALSE(tray.showsReadings());
    presenter.replay();
    ASSERT_NE(presenter.panel(), nullptr);
    EXPECT_TRUE(presenter.panel()->bubble()->card().body.startsWith(QStringLiteral("This icon")));

    tool(ToolID::Claude).text = QStringLiteral("42%");
    tool(ToolID::Claude).percent = 42;
    tray.redraw();
    ASSERT_TRUE(tray.showsReadings());
    // The same presenter replays after the redraw, which shows that the wording follows the tray
    // at each replay and isn't settled when the presenter is built.
    presenter.replay();
    EXPECT_TRUE(presenter.panel()->bubble()->card().body.startsWith(
        QStringLiteral("The numbers in this icon")));
    EXPECT_TRUE(hasVariedPixels(render(
        *presenter.panel(), QStringLiteral("tour-") + QString::fromLatin1(GetParam().name))));
    presenter.finish();
}

INSTANTIATE_TABLE(Cases, OnboardingTrayRenderTest, kTrayLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OnboardingRenderTest, DrawsTheWelcomePageWithNothingFound)
{
    // Takes away the folders the constructor made, before flow() first builds the view.
    QDir(m_home.file(QStringLiteral(".claude"))).removeRecursively();
    QDir(m_home.file(QStringLiteral(".codex"))).removeRecursively();
    QDir(m_home.file(QStringLiteral(".gemini"))).removeRecursively();
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("welcome-empty"))));
    flow().go(Step::Notifications);
    m_permission.setStatus(notificationStatus::kDenied);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("notifications-denied"))));
    flow().go(Step::Done);
    EXPECT_TRUE(hasVariedPixels(render(flow(), QStringLiteral("done-empty"))));
}

TEST_F(OnboardingRenderTest, DrawsTheNotificationPermissionWindow)
{
    NotificationOnboardingPresenter presenter(m_preferences, m_permission, m_clock, [] {});
    presenter.present();
    ASSERT_NE(presenter.window(), nullptr);
    EXPECT_TRUE(hasVariedPixels(render(*presenter.window(), QStringLiteral("permission"))));
    // Changed while the window exists, so the second picture shows how an open window takes the
    // new status.
    m_permission.setStatus(notificationStatus::kDenied);
    EXPECT_TRUE(hasVariedPixels(render(*presenter.window(), QStringLiteral("permission-denied"))));
}

} // namespace
} // namespace quillmere::ui::onboarding
