#include "OnboardingFixture.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/Spring.h"
#include "ui/onboarding/DoneStep.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/OnboardingFlowView.h"
#include "ui/onboarding/ToolDetailCard.h"
#include "ui/onboarding/ToolsStep.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::onboarding {
namespace {

using Step = OnboardingFlowView::Step;

// What one element's arrival is made of: the wait after its page, then the spring.
struct Arrival {
    QSequentialAnimationGroup* group = nullptr;
    int delay = 0;
    kit::SpringAnimation* spring = nullptr;
    EntranceEffect* effect = nullptr;
};

QList<Arrival> arrivalsIn(const QWidget& page)
{
    QList<Arrival> arrivals;
    for (auto* group : page.findChildren<QSequentialAnimationGroup*>(QStringLiteral("entrance"))) {
        auto* element = qobject_cast<QWidget*>(group->parent());
        const auto* pause = qobject_cast<QPauseAnimation*>(group->animationAt(0));
        arrivals.append({group, pause ? pause->duration() : -1,
                         qobject_cast<kit::SpringAnimation*>(group->animationAt(1)),
                         element ? entranceEffectOf(*element) : nullptr});
    }
    std::sort(arrivals.begin(), arrivals.end(),
              [](const Arrival& a, const Arrival& b) { return a.delay < b.delay; });
    return arrivals;
}

QList<int> delaysOf(const QList<Arrival>& arrivals)
{
    QList<int> delays;
    for (const Arrival& arrival : arrivals) {
        delays.append(arrival.delay);
    }
    return delays;
}

class OnboardingMotionTest : public testing::OnboardingFixture {
protected:
    OnboardingFlowView& shownFlow()
    {
        if (!m_flow) {
            m_flow = std::make_unique<OnboardingFlowView>(model(), environment());
            m_flow->resize(560, 620);
            m_flow->setAttribute(Qt::WA_DontShowOnScreen);
            m_flow->show();
            settle();
        }
        return *m_flow;
    }
    // Lets queued work run: a page added to the shown flow shows one turn later, and a change
    // of direction changes the page one turn later.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QLabel* leavingPicture() const
    {
        QVariantAnimation* leaving = m_flow->pageLeaving();
        return leaving ? qobject_cast<QLabel*>(leaving->parent()) : nullptr;
    }

    std::unique_ptr<OnboardingFlowView> m_flow;
};

// Nothing found: the icon, the greeting, the heading, five tiles and the "+" tile arrive 45 ms
// apart, the first 120 ms after the page.
TEST_F(OnboardingMotionTest, TheWelcomePagesElementsArriveOneAfterTheOther)
{
    const QList<Arrival> arrivals = arrivalsIn(*shownFlow().page());
    EXPECT_EQ(delaysOf(arrivals), (QList<int>{120, 165, 210, 255, 300, 345, 390, 435, 480}));
}

// Found tools: the heading, then each row of chips as one.
TEST_F(OnboardingMotionTest, ARowOfFoundChipsArrivesAsOne)
{
    makeFolder(QStringLiteral(".claude/projects"));
    makeFolder(QStringLiteral(".codex/sessions"));
    enable({core::ToolID::Claude, core::ToolID::Codex});
    const auto* welcome = qobject_cast<WelcomeStep*>(shownFlow().page());
    ASSERT_NE(welcome, nullptr);
    ASSERT_GE(welcome->found().size(), 2);
    ASSERT_LE(welcome->found().size(), 3);
    EXPECT_EQ(delaysOf(arrivalsIn(*welcome)), (QList<int>{120, 165, 210, 255}));
}

// An element starts 28 points to the right and transparent, and springs into place (0.5 s,
// critically damped) once its wait is over.
TEST_F(OnboardingMotionTest, AnElementSpringsInFromTheSideItsPageComesFrom)
{
    const QList<Arrival> arrivals = arrivalsIn(*shownFlow().page());
    ASSERT_FALSE(arrivals.isEmpty());
    const Arrival& icon = arrivals.front();
    ASSERT_NE(icon.spring, nullptr);
    ASSERT_NE(icon.effect, nullptr);
    EXPECT_EQ(icon.group->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(icon.spring->spring().response, 0.5);
    EXPECT_DOUBLE_EQ(icon.spring->spring().dampingFraction, 1.0);
    EXPECT_DOUBLE_EQ(icon.effect->travel(), 28.0);
    icon.group->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(icon.effect->shown(), 0.0);
    icon.group->setCurrentTime(120);
    EXPECT_DOUBLE_EQ(icon.effect->shown(), 0.0);
    // 0.1 s into the spring: 1 - e^-1.2566 × 2.2566 = 35.77 % of the way.
    icon.group->setCurrentTime(220);
    EXPECT_NEAR(icon.effect->shown(), 0.3577, 1e-3);
    icon.group->setCurrentTime(icon.group->totalDuration());
    EXPECT_DOUBLE_EQ(icon.effect->shown(), 1.0);
}

// The leftmost column in `rows` of `image` drawn lighter than the dark background; -1 if none.
int leftmostLight(const QImage& image, const QRect& rows)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y = rows.top(); y <= rows.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) > 60) {
                return x;
            }
        }
    }
    return -1;
}

// What is drawn follows the arrival: the greeting is not drawn before it starts, stands 28 × 64 %
// = 18 points right of its place 0.1 s into its spring, and is in place at the end.
TEST_F(OnboardingMotionTest, TheGreetingIsDrawnWhereItsArrivalHasGot)
{
    OnboardingFlowView& flow = shownFlow();
    const QList<Arrival> arrivals = arrivalsIn(*flow.page());
    ASSERT_GE(arrivals.size(), 2);
    auto* greeting = qobject_cast<QWidget*>(arrivals[1].group->parent());
    ASSERT_NE(greeting, nullptr);
    const QRect rows(greeting->mapTo(&flow, QPoint(0, 0)), greeting->size());
    auto leftmostAt = [&](int milliseconds) {
        arrivals[1].group->setCurrentTime(milliseconds);
        return leftmostLight(flow.grab().toImage(), rows);
    };
    EXPECT_EQ(leftmostAt(0), -1);
    const int inPlace = leftmostAt(arrivals[1].group->totalDuration());
    ASSERT_GT(inPlace, 0);
    EXPECT_NEAR(leftmostAt(165 + 100), inPlace + 18, 2);
}

// Forward: the old page moves 28 points left while it fades out, easing in over 0.18 s; the
// new page fades in on the page spring (0.38 s, critically damped) and its elements come in
// from the right.
TEST_F(OnboardingMotionTest, MovingOnSlidesTheOldPageLeftAndBringsTheNewFromTheRight)
{
    OnboardingFlowView& flow = shownFlow();
    const QPoint pageAt = flow.page()->pos();
    flow.primaryAction();
    ASSERT_EQ(flow.step(), Step::Tools);

    QVariantAnimation* leaving = flow.pageLeaving();
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(leaving->state(), QAbstractAnimation::Running);
    EXPECT_EQ(leaving->duration(), 180);
    EXPECT_EQ(leaving->easingCurve(), kit::easeIn());
    QLabel* picture = leavingPicture();
    ASSERT_NE(picture, nullptr);
    leaving->setCurrentTime(0);
    EXPECT_EQ(picture->pos(), pageAt);
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(picture->graphicsEffect())->opacity(),
                     1.0);
    leaving->setCurrentTime(179);
    EXPECT_EQ(picture->x(), pageAt.x() - 28);

    auto* arrival = qobject_cast<kit::SpringAnimation*>(flow.pageArrival());
    ASSERT_NE(arrival, nullptr);
    EXPECT_DOUBLE_EQ(arrival->spring().response, 0.38);
    EXPECT_DOUBLE_EQ(arrival->spring().dampingFraction, 1.0);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(flow.page()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.0);
    settle();
    const QList<Arrival> arrivals = arrivalsIn(*flow.page());
    EXPECT_EQ(delaysOf(arrivals), (QList<int>{120, 165}));
    for (const Arrival& element : arrivals) {
        EXPECT_DOUBLE_EQ(element.effect->travel(), 28.0);
    }
}

// Back: the direction turns first, the page follows a turn later, and both move the other way.
TEST_F(OnboardingMotionTest, GoingBackSlidesTheOtherWay)
{
    OnboardingFlowView& flow = shownFlow();
    flow.go(Step::Tools);
    flow.pageLeaving()->setCurrentTime(180);
    settle();
    const QPoint pageAt = flow.page()->pos();
    flow.goBack();
    EXPECT_EQ(flow.pageLeaving(), nullptr);
    settle();
    ASSERT_EQ(flow.step(), Step::Welcome);
    QVariantAnimation* leaving = flow.pageLeaving();
    ASSERT_NE(leaving, nullptr);
    leaving->setCurrentTime(179);
    EXPECT_EQ(leavingPicture()->x(), pageAt.x() + 28);
    const QList<Arrival> arrivals = arrivalsIn(*flow.page());
    ASSERT_FALSE(arrivals.isEmpty());
    for (const Arrival& element : arrivals) {
        EXPECT_DOUBLE_EQ(element.effect->travel(), -28.0);
    }
}

// A pick on the tools page eases from the old look to the new over 0.12 s; a fade moves nothing,
// so it is the same under reduced motion.
class OnboardingToggleMotionTest : public OnboardingMotionTest,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(OnboardingToggleMotionTest, PickingAToolEasesOutToTheNewLook)
{
    if (GetParam()) {
        reduceMotion();
    }
    OnboardingFlowView& flow = shownFlow();
    flow.go(Step::Tools);
    flow.pageLeaving()->setCurrentTime(180);
    settle();
    auto* tools = qobject_cast<ToolsStep*>(flow.page());
    ASSERT_NE(tools, nullptr);
    tools->toggle(core::ToolID::Cursor);
    QVariantAnimation* fade = kit::crossFadeAnimation(*tools);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 120);
    EXPECT_EQ(fade->easingCurve(), kit::easeOut());
    fade->setCurrentTime(120);
    settle();
    EXPECT_FALSE(kit::isCrossFading(*tools));
    // A change from elsewhere shows at once.
    tools->rebuild();
    EXPECT_FALSE(kit::isCrossFading(*tools));
}

INSTANTIATE_TEST_SUITE_P(Motion, OnboardingToggleMotionTest, ::testing::Values(false, true),
                         [](const auto& testCase) {
                             return std::string(testCase.param ? "ReducedMotion" : "FullMotion");
                         });

// Applying the picks turns the tools page to its review, and "Back" turns it back to the picker,
// each easing out over 0.2 s.
TEST_F(OnboardingMotionTest, TheToolsPageEasesOutToItsReviewAndBack)
{
    makeFolder(QStringLiteral(".claude/projects"));
    OnboardingFlowView& flow = shownFlow();
    flow.go(Step::Tools);
    settle();
    flow.setPickedTools(QSet<core::ToolID>{core::ToolID::Claude});
    auto* tools = qobject_cast<ToolsStep*>(flow.page());
    ASSERT_NE(tools, nullptr);
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "back to the picker" : "to the review");
        if (back) {
            flow.goBack();
        } else {
            flow.primaryAction();
        }
        ASSERT_EQ(flow.page(), tools);
        EXPECT_EQ(tools->isReviewing(), !back);
        QVariantAnimation* fade = kit::crossFadeAnimation(*tools);
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->duration(), 200);
        EXPECT_EQ(fade->easingCurve(), kit::easeOut());
        fade->setCurrentTime(200);
        settle();
    }
}

// With reduced motion the pages and their elements only fade: nothing moves sideways.
TEST_F(OnboardingMotionTest, UnderReducedMotionPagesAndElementsOnlyFade)
{
    reduceMotion();
    OnboardingFlowView& flow = shownFlow();
    for (const Arrival& element : arrivalsIn(*flow.page())) {
        EXPECT_DOUBLE_EQ(element.effect->travel(), 0.0);
    }
    const QPoint pageAt = flow.page()->pos();
    flow.primaryAction();
    QVariantAnimation* leaving = flow.pageLeaving();
    ASSERT_NE(leaving, nullptr);
    leaving->setCurrentTime(179);
    EXPECT_EQ(leavingPicture()->pos(), pageAt);
    EXPECT_LT(qobject_cast<QGraphicsOpacityEffect*>(leavingPicture()->graphicsEffect())->opacity(),
              0.05);
    ASSERT_NE(flow.pageArrival(), nullptr);
    settle();
    const QList<Arrival> arrivals = arrivalsIn(*flow.page());
    ASSERT_FALSE(arrivals.isEmpty());
    for (const Arrival& element : arrivals) {
        EXPECT_DOUBLE_EQ(element.effect->travel(), 0.0);
        EXPECT_EQ(element.group->state(), QAbstractAnimation::Running);
    }
}

// 0.7 s after the preview comes on screen the arrow bounces twice towards the icon: each bounce
// a jump of 3 points at 0.18 s of its 0.6 s and back.
TEST_F(OnboardingMotionTest, TheArrowBouncesTwiceSoonAfterThePreviewShows)
{
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* preview = new MenuBarPreview(std::nullopt, &host);
    EXPECT_NE(preview->nudge().state(), QAbstractAnimation::Running);
    host.show();
    QAbstractAnimation& nudge = preview->nudge();
    EXPECT_EQ(nudge.state(), QAbstractAnimation::Running);
    EXPECT_EQ(nudge.totalDuration(), 700 + 2 * 600);
    nudge.setCurrentTime(0);
    EXPECT_DOUBLE_EQ(preview->arrowLift(), 0.0);
    nudge.setCurrentTime(700);
    EXPECT_DOUBLE_EQ(preview->arrowLift(), 0.0);
    nudge.setCurrentTime(700 + 180);
    EXPECT_DOUBLE_EQ(preview->arrowLift(), 3.0);
    nudge.setCurrentTime(700 + 600 + 180);
    EXPECT_DOUBLE_EQ(preview->arrowLift(), 3.0);
    nudge.setCurrentTime(nudge.totalDuration());
    EXPECT_DOUBLE_EQ(preview->arrowLift(), 0.0);
    EXPECT_EQ(nudge.state(), QAbstractAnimation::Stopped);

    // Each time it comes on screen again.
    host.hide();
    host.show();
    EXPECT_EQ(nudge.state(), QAbstractAnimation::Running);
}

TEST_F(OnboardingMotionTest, UnderReducedMotionTheArrowStaysStill)
{
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setProperty(kReduceMotionProperty, true);
    auto* preview = new MenuBarPreview(std::nullopt, &host);
    host.show();
    EXPECT_NE(preview->nudge().state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(preview->arrowLift(), 0.0);
}

// Three found tools turned off again after the picks: the review's count of tools still to set
// up counts from 3 to 2 on the count spring when one is turned on; under reduced motion it
// changes at once.
class OnboardingCountMotionTest : public OnboardingMotionTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(OnboardingCountMotionTest, TheReviewsCountCountsToItsNewNumber)
{
    if (GetParam()) {
        reduceMotion();
    }
    makeFolder(QStringLiteral(".claude/projects"));
    makeFolder(QStringLiteral(".codex/sessions"));
    makeFolder(QStringLiteral(".gemini"));
    OnboardingFlowView& flow = shownFlow();
    flow.go(Step::Tools);
    settle();
    flow.setPickedTools(
        QSet<core::ToolID>{core::ToolID::Claude, core::ToolID::Codex, core::ToolID::Gemini});
    flow.primaryAction();
    settle();
    auto* tools = qobject_cast<ToolsStep*>(flow.page());
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(tools->isReviewing());
    enable({});
    const QString three = ToolsStep::reviewSubtitle(3);
    const QString two = ToolsStep::reviewSubtitle(2);
    ASSERT_EQ(tools->subtitle(), three);
    // Let the count up from 0 end.
    for (auto* count : tools->findChildren<kit::SpringAnimation*>()) {
        count->setCurrentTime(count->duration());
    }
    tools->turnOn(core::ToolID::Gemini);
    EXPECT_EQ(tools->subtitle(), two);
    EXPECT_EQ(tools->isCounting(), !GetParam());
    QList<QLabel*> labels;
    for (QLabel* label : tools->findChildren<QLabel*>()) {
        if (label->text() == two || label->text() == three) {
            labels.append(label);
        }
    }
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), GetParam() ? two : three);
    if (!GetParam()) {
        auto* count = labels.first()->findChild<kit::SpringAnimation*>();
        ASSERT_NE(count, nullptr);
        EXPECT_DOUBLE_EQ(count->spring().response, ToolsStep::kCountSpring.response);
        count->setCurrentTime(count->duration());
        EXPECT_EQ(labels.first()->text(), two);
        EXPECT_FALSE(tools->isCounting());
    }
}

INSTANTIATE_TEST_SUITE_P(Motion, OnboardingCountMotionTest, ::testing::Values(false, true),
                         [](const auto& testCase) {
                             return std::string(testCase.param ? "ReducedMotion" : "Shown");
                         });

// A tool's new reading while the tools page is open: the tile's note, and the review card's
// status line, count from the old figure to the new one on the count spring; under reduced motion
// the new text shows at once. Either way the tile or card says the new reading.
class OnboardingReadingMotionTest : public OnboardingMotionTest,
                                    public ::testing::WithParamInterface<bool> {
protected:
    ToolsStep& toolsWithClaudeAt(const QString& reading, bool reviewing)
    {
        if (GetParam()) {
            reduceMotion();
        }
        makeFolder(QStringLiteral(".claude/projects"));
        enable({core::ToolID::Claude});
        tool(core::ToolID::Claude).updated = base::Instant::fromSecondsSince1970(1'800'000'000);
        tool(core::ToolID::Claude).text = reading;
        OnboardingFlowView& flow = shownFlow();
        flow.go(Step::Tools);
        settle();
        if (reviewing) {
            flow.setPickedTools(QSet<core::ToolID>{core::ToolID::Claude});
            flow.primaryAction();
            settle();
        }
        auto* tools = qobject_cast<ToolsStep*>(flow.page());
        EXPECT_NE(tools, nullptr);
        return *tools;
    }
    void readClaude(const QString& reading)
    {
        tool(core::ToolID::Claude).text = reading;
        Q_EMIT tool(core::ToolID::Claude).changes().changed();
        settle();
    }
};

TEST_P(OnboardingReadingMotionTest, ATilesNewReadingCountsToItsFigure)
{
    ToolsStep& tools = toolsWithClaudeAt(QStringLiteral("42%"), false);
    readClaude(QStringLiteral("57%"));
    const PickTile* claude = nullptr;
    for (const PickTile* tile : tools.findChildren<PickTile*>()) {
        claude = tile->isVisible() && tile->toolID() == core::ToolID::Claude ? tile : claude;
    }
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->note(), QStringLiteral("57%"));
    auto* count = claude->findChild<kit::SpringAnimation*>();
    EXPECT_EQ(count != nullptr, !GetParam());
    if (!count) {
        EXPECT_EQ(claude->shownNote(), QStringLiteral("57%"));
    } else {
        EXPECT_DOUBLE_EQ(count->spring().response, ToolsStep::kCountSpring.response);
        count->setCurrentTime(0);
        EXPECT_EQ(claude->shownNote(), QStringLiteral("42%"));
        count->setCurrentTime(count->duration());
        EXPECT_EQ(claude->shownNote(), QStringLiteral("57%"));
    }
}

TEST_P(OnboardingReadingMotionTest, ACardsLiveLineCountsToItsFigure)
{
    ToolsStep& tools = toolsWithClaudeAt(QStringLiteral("42%"), true);
    ASSERT_TRUE(tools.isReviewing());
    readClaude(QStringLiteral("57%"));
    const ToolDetailCard* card = nullptr;
    for (const ToolDetailCard* each : tools.findChildren<ToolDetailCard*>()) {
        card = each->isVisible() ? each : card;
    }
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(ToolDetailCard::statusLine(card->state()),
              QStringLiteral("Live now: 57% in your tray"));
    auto* count = card->statusLabel()->findChild<kit::SpringAnimation*>();
    EXPECT_EQ(count != nullptr, !GetParam());
    if (!count) {
        EXPECT_EQ(card->statusLabel()->text(), QStringLiteral("Live now: 57% in your tray"));
    } else {
        count->setCurrentTime(0);
        EXPECT_EQ(card->statusLabel()->text(), QStringLiteral("Live now: 42% in your tray"));
        count->setCurrentTime(count->duration());
        EXPECT_EQ(card->statusLabel()->text(), QStringLiteral("Live now: 57% in your tray"));
    }
}

// A reading that leaves every text as it was draws nothing again: the tile under the pointer stays.
TEST_P(OnboardingReadingMotionTest, AnUnchangedReadingKeepsTheTiles)
{
    ToolsStep& tools = toolsWithClaudeAt(QStringLiteral("42%"), false);
    const QList<PickTile*> before = tools.findChildren<PickTile*>();
    readClaude(QStringLiteral("42%"));
    EXPECT_EQ(tools.findChildren<PickTile*>(), before);
}

// A reading in other words ("Found" before the first one, say) is no count: it shows at once.
TEST_P(OnboardingReadingMotionTest, AReadingInOtherWordsShowsAtOnce)
{
    ToolsStep& tools = toolsWithClaudeAt(QStringLiteral("42%"), false);
    readClaude(QStringLiteral("3h 20m"));
    for (const PickTile* tile : tools.findChildren<PickTile*>()) {
        if (tile->isVisible() && tile->toolID() == core::ToolID::Claude) {
            EXPECT_EQ(tile->shownNote(), QStringLiteral("3h 20m"));
            EXPECT_EQ(tile->findChild<kit::SpringAnimation*>(), nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Motion, OnboardingReadingMotionTest, ::testing::Values(false, true),
                         [](const auto& testCase) {
                             return std::string(testCase.param ? "ReducedMotion" : "Shown");
                         });

// An element with a resting scale is drawn at that share of its size about its centre.
TEST(EntranceScaleTest, AnArrivedElementIsDrawnAtItsRestingScale)
{
    QWidget host;
    host.resize(200, 200);
    auto* element = new QWidget(&host);
    element->setAutoFillBackground(true);
    QPalette palette = element->palette();
    palette.setColor(QPalette::Window, Qt::red);
    element->setPalette(palette);
    element->setGeometry(50, 50, 100, 60);
    entrance(element, 0);
    EntranceEffect& effect = *entranceEffectOf(*element);
    effect.setRestingScale(0.5);
    effect.setShown(1.0);
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).red() > 128) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_EQ(drawn, QRect(75, 65, 50, 30));
}

} // namespace
} // namespace quillmere::ui::onboarding
