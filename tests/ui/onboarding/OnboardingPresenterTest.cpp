/*
 * Checks when the onboarding window opens, what its different endings record or start, and how the
 * window looks and moves. A test first sets up the state that the presenter reads: the shared
 * model holder and the preferences for completion and the owed tour. It then opens the window
 * through presentIfNeeded() or show() and may end it with complete(), a plain close or a quit.
 * Results are read back from the same preferences and from counters raised by the two callbacks
 * handed to the presenter. One test builds its own presenter around the real flow instead of a
 * plain widget.
 */
#include "ui/onboarding/OnboardingPresenter.h"

#include "OnboardingFixture.h"
#include "model/AppearanceMode.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/onboarding/OnboardingFlowView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

// A presenter over the fixture's preferences whose window holds a plain widget and whose tour
// start is counted.
class OnboardingPresenterTest : public testing::OnboardingFixture {
protected:
    // Builds the presenter on the first call and returns the same one afterwards, so a test can
    // fill the holder, set preferences or install an event filter before it exists.
    OnboardingPresenter& presenter()
    {
        if (!m_presenter) {
            m_presenter = std::make_unique<OnboardingPresenter>(
                m_preferences,
                [this](app::AppViewModel& shown, QWidget* window) {
                    m_shownModel = &shown;
                    ++m_windowsMade;
                    return new QWidget(window);
                },
                [this] { ++m_toursStarted; });
        }
        return *m_presenter;
    }
    // The holder is shared by the whole process and keeps a bare pointer, so a test that skips
    // this call runs without a held model.
    void holdModel() { OnboardingAppViewModelHolder::shared().appVM = &model(); }
    bool completed() const
    {
        return m_preferences.boolValue(OnboardingPresenter::kCompletedKey).value_or(false);
    }
    // Unlike completed(), this keeps a key that was never written (nullopt) apart from one stored
    // as false; some tests rely on that difference.
    std::optional<bool> tourOwed() const
    {
        return m_preferences.boolValue(OnboardingPresenter::kTourOwedKey);
    }

    // Runs before the base fixture is torn down, so the shared holder keeps no pointer to this
    // test's model and the next test starts with none.
    ~OnboardingPresenterTest() override { OnboardingAppViewModelHolder::shared().appVM = nullptr; }

    std::unique_ptr<OnboardingPresenter> m_presenter;
    app::AppViewModel* m_shownModel = nullptr;
    int m_windowsMade = 0;
    int m_toursStarted = 0;
};

TEST_F(OnboardingPresenterTest, AFirstLaunchIsDueAndOpensTheWindow)
{
    holdModel();
    EXPECT_TRUE(presenter().isDue());
    EXPECT_TRUE(presenter().presentIfNeeded());
    EXPECT_TRUE(presenter().isWindowOpen());
    EXPECT_TRUE(presenter().isPending());
    // An empty optional is not equal to true, so this also proves that the key was written.
    EXPECT_EQ(tourOwed(), true);
    EXPECT_EQ(m_shownModel, &model());
    EXPECT_EQ(presenter().window()->size(), QSize(560, 620));
    EXPECT_EQ(presenter().window()->windowTitle(), QStringLiteral("Welcome to Quillmere"));
    EXPECT_FALSE(completed());
}

TEST_F(OnboardingPresenterTest, TheWindowCanBeClosedButNotMinimisedMaximisedOrResized)
{
    holdModel();
    ASSERT_TRUE(presenter().presentIfNeeded());
    const QWidget* window = presenter().window();
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes leave no room to resize, whatever the window flags say.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

// The pages are drawn for a dark window: the window keeps its dark look under every setting.
TEST_F(OnboardingPresenterTest, TheWindowStaysDarkWhateverTheLookChosen)
{
    holdModel();
    ASSERT_TRUE(presenter().presentIfNeeded());
    QWidget& window = *presenter().window();
    using app::AppearanceMode;
    for (const AppearanceMode mode :
         {AppearanceMode::Light, AppearanceMode::Dark, AppearanceMode::System}) {
        app::WindowAppearanceApplier::apply(window, mode);
        EXPECT_TRUE(kit::isDark(window.palette())) << static_cast<int>(mode);
    }
}

TEST_F(OnboardingPresenterTest, PresentingAgainReusesTheOpenWindow)
{
    holdModel();
    presenter().presentIfNeeded();
    QWidget* first = presenter().window();
    // Cleared by hand so that the last check can only pass if the second call writes the key
    // again; the true left by the first call would hide a missing write.
    m_preferences.setBool(OnboardingPresenter::kTourOwedKey, false);
    EXPECT_TRUE(presenter().presentIfNeeded());
    EXPECT_EQ(presenter().window(), first);
    EXPECT_EQ(m_windowsMade, 1);
    EXPECT_EQ(tourOwed(), true);
}

TEST_F(OnboardingPresenterTest, NotDueRecordsCompletionAndLeavesAnOpenWindowAlone)
{
    holdModel();
    presenter().presentIfNeeded();
    QWidget* open = presenter().window();
    m_preferences.setBool(OnboardingPresenter::kCompletedKey, true);
    EXPECT_FALSE(presenter().presentIfNeeded());
    EXPECT_EQ(presenter().window(), open);
    EXPECT_TRUE(completed());
}

TEST_F(OnboardingPresenterTest, NotDueOnAnExistingInstallationShowsNothing)
{
    holdModel();
    m_preferences.setBool(OnboardingPresenter::kCompletedKey, true);
    EXPECT_FALSE(presenter().isDue());
    EXPECT_FALSE(presenter().presentIfNeeded());
    EXPECT_FALSE(presenter().isWindowOpen());
    EXPECT_FALSE(presenter().isPending());
    EXPECT_EQ(m_windowsMade, 0);
    // Nothing was stored at all, which is stricter than a stored false.
    EXPECT_FALSE(tourOwed().has_value());
}

TEST_F(OnboardingPresenterTest, WithoutAModelNothingOpensButTheTourStaysOwed)
{
    EXPECT_FALSE(presenter().presentIfNeeded());
    EXPECT_FALSE(presenter().isWindowOpen());
    // The debt is recorded even though no window could open, so it does not depend on finding a
    // model.
    EXPECT_EQ(tourOwed(), true);
    EXPECT_TRUE(presenter().isPending()); // still due
}

TEST_F(OnboardingPresenterTest, CompletingRecordsItClosesTheWindowAndStartsTheTourOnce)
{
    holdModel();
    presenter().presentIfNeeded();
    presenter().complete();
    EXPECT_TRUE(completed());
    EXPECT_FALSE(presenter().isWindowOpen());
    EXPECT_FALSE(presenter().isPending());
    // Completing also closes the window, and a close can start the tour by itself; a count of 1
    // shows that the two together start it just once.
    EXPECT_EQ(m_toursStarted, 1);
}

TEST_F(OnboardingPresenterTest, ClosingWhileDueRecordsNothingButStartsTheOwedTour)
{
    holdModel();
    presenter().presentIfNeeded();
    presenter().window()->close();
    EXPECT_FALSE(presenter().isWindowOpen());
    EXPECT_FALSE(completed());
    EXPECT_EQ(m_toursStarted, 1);
    // The next launch offers onboarding again.
    EXPECT_TRUE(presenter().isDue());
    EXPECT_TRUE(presenter().presentIfNeeded());
}

// The flow in the window, as the program makes it: closing the window on the done page, where
// "Open at login" shows on, records nothing and registers nothing to start at login.
TEST_F(OnboardingPresenterTest, ClosingOnTheLastPageRecordsNothingAndLeavesLoginAlone)
{
    holdModel();
    OnboardingFlowView* flow = nullptr;
    // The callbacks capture this presenter by reference inside its own initialiser. That works
    // because the content callback first runs in presentIfNeeded(), after construction has ended.
    OnboardingPresenter shown(
        m_preferences,
        [this, &shown, &flow](app::AppViewModel& model, QWidget* window) {
            OnboardingEnvironment flowEnvironment = environment();
            flowEnvironment.complete = [&shown] { shown.complete(); };
            flow = new OnboardingFlowView(model, std::move(flowEnvironment), window);
            return flow;
        },
        [this] { ++m_toursStarted; });
    ASSERT_TRUE(shown.presentIfNeeded());
    ASSERT_NE(flow, nullptr);
    flow->go(OnboardingFlowView::Step::Done);
    // Must hold before the close: with the option off, an empty m_openAtLogin below would prove
    // nothing.
    ASSERT_TRUE(flow->openAtLogin());

    shown.window()->close();
    EXPECT_FALSE(shown.isWindowOpen());
    EXPECT_TRUE(m_openAtLogin.isEmpty());
    EXPECT_FALSE(completed());
    EXPECT_EQ(m_toursStarted, 1);
    EXPECT_TRUE(shown.isDue());
}

TEST_F(OnboardingPresenterTest, ClosingDuringTerminationRecordsNothingAndStartsNoTour)
{
    holdModel();
    presenter().presentIfNeeded();
    m_preferences.setBool(OnboardingPresenter::kCompletedKey, true);
    // Has to come before the close. Other tests show that a close starts the tour both while
    // onboarding is due and after completion is recorded, so the count of 0 is down to this call.
    presenter().setTerminating();
    presenter().window()->close();
    EXPECT_EQ(m_toursStarted, 0);
    EXPECT_FALSE(presenter().isWindowOpen());
}

// Stands in for the rest of quitting: keeps the quit request from closing the test's windows
// and ending its event loops.
class QuitSwallower final : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        // Returning true ends the handling of a quit event here; every other event gets false and
        // goes on as usual.
        return event->type() == QEvent::Quit;
    }
};

TEST_F(OnboardingPresenterTest, QuittingClosesTheWindowWithoutStartingTheTour)
{
    // Installed first, so the presenter's own filter sees the request before it is swallowed.
    QuitSwallower swallower;
    // Qt runs the filter installed last first. The presenter is not built until presenter() is
    // called below, so its filter lands ahead of this one.
    qApp->installEventFilter(&swallower);
    holdModel();
    presenter().presentIfNeeded();
    m_preferences.setBool(OnboardingPresenter::kCompletedKey, true);
    QEvent quit(QEvent::Quit);
    // sendEvent() delivers before it returns, so the presenter already knows about the quit when
    // the window is closed below.
    QCoreApplication::sendEvent(qApp, &quit);
    qApp->removeEventFilter(&swallower);
    // Quitting closes every window before the application announces it is about to quit.
    presenter().window()->close();
    EXPECT_EQ(m_toursStarted, 0);
    EXPECT_FALSE(presenter().isWindowOpen());
}

TEST_F(OnboardingPresenterTest, AWindowClosedAfterCompletionElsewhereStartsTheTour)
{
    holdModel();
    presenter().presentIfNeeded();
    // Written straight to the preferences without complete(), so the close alone has to start the
    // tour.
    m_preferences.setBool(OnboardingPresenter::kCompletedKey, true);
    presenter().window()->close();
    EXPECT_EQ(m_toursStarted, 1);
}

TEST_F(OnboardingPresenterTest, ShowTakesTheGivenModelOverTheHolder)
{
    // The holder is left empty here, so the model can only have come from the argument.
    presenter().show(&model());
    EXPECT_TRUE(presenter().isWindowOpen());
    EXPECT_EQ(m_shownModel, &model());
    EXPECT_FALSE(tourOwed().has_value()); // only presentIfNeeded owes the tour
}

// A press on the content's background that no control takes drags the whole window.
TEST_F(OnboardingPresenterTest, TheWindowMovesWhenItsBackgroundIsDragged)
{
    holdModel();
    ASSERT_TRUE(presenter().presentIfNeeded());
    QWidget* window = presenter().window();
    // childAt() gives the innermost visible child at that point, so the events go to the widget a
    // real press would hit.
    QWidget* content = window->childAt(100, 100);
    ASSERT_NE(content, nullptr);
    const QPoint start = window->pos();
    const QPointF local(100, 100);
    const QPointF global = QPointF(content->mapToGlobal(local.toPoint()));
    const QPointF moved = global + QPointF(60, 40);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(content, &press);
    // In a move event no button has just changed, hence NoButton, while the held left button is
    // listed in the buttons state. The release below has it the other way round.
    QMouseEvent drag(QEvent::MouseMove, local + QPointF(60, 40), moved, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(60, 40), moved, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(content, &release);
    // The window moves by the pointer's global travel: a press at global (100, 100) dragged to
    // (160, 140) shifts it by (60, 40).
    EXPECT_EQ(window->pos(), start + QPoint(60, 40));
}

} // namespace
} // namespace quillmere::ui::onboarding
