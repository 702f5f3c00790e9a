#include "activity/ActivityEngine.h"
#include "activity/ActivityView.h"
#include "activity/ActivityWindowController.h"
#include "activity/YearInReviewView.h"
#include "history/ActivityStore.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/CloudKeyValueStore.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/onboarding/OnboardingFixture.h"
#include "ui/onboarding/OnboardingFlowView.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/OnboardingWindow.h"
#include "ui/popover/PopoverContentView.h"
#include "ui/popover/PopoverWindow.h"
#include "ui/settings/SettingsViewFixture.h"
#include "widgets/extension/WidgetGallery.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoroTask>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui {
namespace {

using core::ToolID;
using settings::SettingsPane;

enum class WindowLook { Light, Dark };

struct WindowFitCase {
    const char* name;
    WindowLook look;
    double fontScale;
};

const WindowFitCase kWindowFitCases[] = {
    {"LightAtOne", WindowLook::Light, 1.0},
    {"DarkAtOne", WindowLook::Dark, 1.0},
    {"LightAtOneQuarterMore", WindowLook::Light, 1.25},
    {"DarkAtOneQuarterMore", WindowLook::Dark, 1.25},
};

// 2026-03-10 12:00 UTC, a Tuesday.
const base::Instant kWindowFitNow = base::Instant::fromSecondsSince1970(1773144000);

// The widget's class and name, for a failure message.
std::string describeWidget(const QWidget& widget)
{
    return std::string(widget.metaObject()->className()) + " \"" +
           widget.objectName().toStdString() + "\"";
}

// The area that shows `widget`: the viewport of the scroll area it scrolls in, or the window.
QWidget* shownIn(QWidget& widget, QWidget& window)
{
    QWidget* area = widget.parentWidget();
    while (area != &window) {
        const auto* scroll = qobject_cast<const QAbstractScrollArea*>(area->parentWidget());
        if (scroll && scroll->viewport() == area) {
            return area;
        }
        area = area->parentWidget();
    }
    return &window;
}

// Every visible widget under `window` that reaches past the area showing it: the window's
// edges, or the sides of the scroll area it scrolls in (scrolling down is what those are for).
// A horizontal scroll bar counts too: the content did not fit the width.
std::vector<std::string> pastTheEdges(QWidget& window)
{
    std::vector<std::string> offenders;
    // Only the outermost widget that reaches past an edge: what it holds goes with it.
    QSet<const QWidget*> reported;
    const auto inReported = [&reported, &window](const QWidget* widget) {
        for (; widget && widget != &window; widget = widget->parentWidget()) {
            if (reported.contains(widget)) {
                return true;
            }
        }
        return false;
    };
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&window) || child->size().isEmpty() || child->isWindow() ||
            inReported(child)) {
            continue;
        }
        QWidget* area = shownIn(*child, window);
        const QRect rect(child->mapTo(area, QPoint(0, 0)), child->size());
        const QRect room = area->rect();
        const bool sideways = rect.left() < room.left() || rect.right() > room.right();
        const bool vertical =
            area == &window && (rect.top() < room.top() || rect.bottom() > room.bottom());
        if (sideways || vertical) {
            reported.insert(child);
            offenders.push_back(describeWidget(*child) + " spans x " + std::to_string(rect.left()) +
                                ".." + std::to_string(rect.right()) + ", y " +
                                std::to_string(rect.top()) + ".." + std::to_string(rect.bottom()) +
                                " in " + std::to_string(room.width()) + "x" +
                                std::to_string(room.height()));
        }
    }
    for (QAbstractScrollArea* scroll : window.findChildren<QAbstractScrollArea*>()) {
        if (scroll->isVisibleTo(&window) && scroll->horizontalScrollBar()->isVisibleTo(&window)) {
            offenders.push_back(describeWidget(*scroll) + " scrolls sideways");
        }
    }
    return offenders;
}

// Each window the user meets, as a desktop with DejaVu fonts shows it, light and dark, at the
// usual and a quarter larger text: nothing visible reaches past its window, and each is drawn
// to a PNG in the build folder, to be looked at.
class WindowFitTest : public settings::testing::SettingsViewFixture,
                      public ::quillmere::testing::TableRow<WindowFitCase> {
protected:
    WindowFitTest()
        : m_font(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * GetParam().fontScale);
        QApplication::setFont(font);
        // The settings window and the popover take the stored look.
        m_preferences.setInteger(QStringLiteral("QM.appearanceMode"), dark() ? 2 : 1);
    }
    ~WindowFitTest() override { QApplication::setFont(m_font); }

    bool dark() const { return GetParam().look == WindowLook::Dark; }

    void setLook(QWidget& window) const
    {
        app::WindowAppearanceApplier::apply(window, dark() ? app::AppearanceMode::Dark
                                                           : app::AppearanceMode::Light);
    }

    // Lets the layouts settle, checks `window` and saves it as "windows/<what>-<case>.png" among
    // the renders.
    void expectFits(QWidget& window, const QString& what)
    {
        // Deferred layout work (zero-delay timers, the second width check) can lag a few turns
        // behind on a busy machine: the window gets those turns before it counts as cut.
        std::vector<std::string> offenders;
        for (int turn = 0; turn < 20; ++turn) {
            settle();
            offenders = pastTheEdges(window);
            if (offenders.empty()) {
                break;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (const std::string& offender : offenders) {
            ADD_FAILURE() << what.toStdString() << ": " << offender;
        }
        const QString file = quillmere::testing::renderFile(
            QStringLiteral("windows/%1-%2.png").arg(what, QString::fromLatin1(GetParam().name)));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }

    // Three months of days with Claude and Codex, so the heat maps and bars are drawn.
    void storeActivity()
    {
        QList<activity::ActivityDay> days;
        const QDate last(2026, 3, 10);
        for (int i = 0; i < 90; i += (i % 4 == 3) ? 2 : 1) {
            activity::ActivityDay day{last.addDays(-i).toString(Qt::ISODate), {}};
            day.providers.insert(QStringLiteral("claude"), {3, 0.0, 0, {}});
            if (i % 3 == 0) {
                day.providers.insert(QStringLiteral("codex"), {1, 0.0, 0, {}});
            }
            days.append(day);
        }
        QCoro::waitFor(m_activityStore.merge(days));
    }

    activity::ActivityView::Services activityServices()
    {
        return {m_activityStore, m_activityEngine, m_preferences, m_desktop, m_activityClock};
    }

    const QFont m_font;
    base::Calendar m_calendar{QTimeZone::utc()};
    base::ManualClock m_activityClock{kWindowFitNow};
    activity::ActivityStore m_activityStore{m_home.file(QStringLiteral("activity")),
                                            m_activityClock, m_calendar};
    activity::ActivityEngine m_activityEngine{m_activityStore, m_activityClock,
                                              m_home.file(QStringLiteral("history"))};
    onboarding::testing::FakeNotificationPermission m_permission;
};

TABLE_TEST_P(WindowFitTest, SettingsWithEachPane)
{
    showTools({ToolID::Claude, ToolID::Codex});
    controller().show(false);
    QWidget* window = controller().window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(settings::SettingsWindowController::kWidth,
                                    settings::SettingsWindowController::kHeight));
    EXPECT_LT(window->minimumWidth(), window->maximumWidth()) << "the window can be resized";
    using Kind = SettingsPane::Kind;
    const std::pair<SettingsPane, const char*> panes[] = {
        {SettingsPane::of(Kind::General), "general"},
        {SettingsPane::of(Kind::Pacing), "pacing"},
        {SettingsPane::of(Kind::Notifications), "notifications"},
        {SettingsPane::of(Kind::Network), "network"},
        {SettingsPane::of(Kind::Agents), "agents"},
        {SettingsPane::of(Kind::Account), "account"},
        {SettingsPane::of(Kind::About), "about"},
        {SettingsPane::of(Kind::ProvidersOrder), "order"},
        {SettingsPane::of(Kind::MultiAccount), "multi-account"},
        {SettingsPane::of(Kind::UsagePool), "usage-pool"},
        {SettingsPane::provider(ToolID::Claude), "claude"},
        {SettingsPane::provider(ToolID::Codex), "codex"},
    };
    for (const auto& [pane, name] : panes) {
        controller().view()->setSelectedPane(pane);
        expectFits(*window, QStringLiteral("settings-") + QLatin1String(name));
    }
    // A deep sync folder gives way in the middle of its path, not the buttons beside it.
    m_preferences.setString(QString(system::CloudKeyValueStore::kSyncFolderPreference),
                            QStringLiteral("/home/someone/Sync/a folder kept in sync by a tool "
                                           "with a rather long name/and one more level/quillmere"));
    controller().view()->setSelectedPane(SettingsPane::of(Kind::Account));
    expectFits(*window, QStringLiteral("settings-account-deep-folder"));
    // Made larger, the panes follow.
    window->resize(900, 800);
    expectFits(*window, QStringLiteral("settings-account-larger"));
}

TABLE_TEST_P(WindowFitTest, ActivityWindow)
{
    storeActivity();
    activity::ActivityWindowController controller(activityServices());
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    setLook(*controller.window());
    QCoro::waitFor(controller.view()->load());
    expectFits(*controller.window(), QStringLiteral("activity"));
    controller.window()->close();
    // The closed window deletes itself on the next turn; it must go before the services it reads.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TABLE_TEST_P(WindowFitTest, YearInReview)
{
    storeActivity();
    activity::YearInReviewView review(2026, activityServices(), nullptr, m_calendar);
    setLook(review);
    QCoro::waitFor(review.load());
    review.show();
    expectFits(review, QStringLiteral("year-in-review"));
}

TABLE_TEST_P(WindowFitTest, PopoverWithEachTab)
{
    showTools({ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Gemini});
    popover::PopoverWindow window(model(), m_updater, m_preferences, m_clock);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The tray icon in the top right corner, where the popover has least room.
    window.showAt(QRect(screen.right() - 24, screen.top(), 22, 22));
    for (const ToolID tool : {ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Gemini}) {
        model().setSelectedToolID(tool);
        const QString name = QStringLiteral("popover-") + core::toRaw(tool);
        expectFits(window, name);
        EXPECT_TRUE(screen.contains(window.frameGeometry()))
            << name.toStdString() << " is placed again as it grows";
    }
}

TABLE_TEST_P(WindowFitTest, OnboardingWithEachPage)
{
    showTools({ToolID::Claude, ToolID::Codex});
    onboarding::OnboardingEnvironment environment;
    environment.permission = &m_permission;
    environment.clock = &m_clock;
    environment.complete = [] {};
    environment.applyOpenAtLogin = [](bool) {};
    environment.openSettings = [](ToolID) {};
    onboarding::OnboardingWindow window(QStringLiteral("Welcome to Quillmere"), {}, false);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* flow = new onboarding::OnboardingFlowView(model(), environment);
    window.setContent(flow, QSize(onboarding::OnboardingPresenter::kWidth,
                                  onboarding::OnboardingPresenter::kHeight));
    setLook(window);
    window.show();
    using Step = onboarding::OnboardingFlowView::Step;
    for (const auto& [step, name] :
         {std::pair{Step::Welcome, "welcome"}, std::pair{Step::Tools, "tools"},
          std::pair{Step::Notifications, "notifications"}, std::pair{Step::Done, "done"}}) {
        // Changed while hidden, so the page is drawn whole rather than halfway through its fade.
        window.hide();
        flow->go(step);
        window.show();
        expectFits(window, QStringLiteral("onboarding-") + QLatin1String(name));
    }
}

TABLE_TEST_P(WindowFitTest, WidgetsGallery)
{
    widgets::extension::WidgetGallery gallery;
    setLook(gallery);
    gallery.showCentred();
    // Centred, not in a corner. (The test screen is narrower than the gallery's previews at
    // their desktop size, so only the height is held to the screen here.)
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(gallery.height(), screen.height());
    // Within the frame the window system adds once it is shown.
    constexpr int kFrame = 4;
    EXPECT_LE(std::abs(gallery.frameGeometry().center().x() - screen.center().x()), kFrame);
    EXPECT_LE(std::abs(gallery.frameGeometry().center().y() - screen.center().y()), kFrame);
    expectFits(gallery, QStringLiteral("widgets-gallery"));
}

INSTANTIATE_TABLE(Cases, WindowFitTest, kWindowFitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui
