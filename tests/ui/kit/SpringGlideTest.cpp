/*
 * Drives a glide by hand and tells the moves that jump from the moves that animate. The fixture's
 * callback stores the reported point in m_shown, so a test can compare it with the running motion
 * reached through motion(). No event loop turns here: time passes through setCurrentTime alone.
 */
#include "ui/kit/SpringGlide.h"

#include <QObject>
#include <QPointF>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::ui::kit {
namespace {

constexpr Spring kGlideSpring{0.18, 0.85};

class SpringGlideTest : public ::testing::Test {
protected:
    QObject m_owner;
    QPointF m_shown;
    // Members are initialised in declaration order, so m_owner has to stand above m_glide, whose
    // constructor takes it.
    SpringGlide* m_glide = new SpringGlide(m_owner, [this](QPointF figures) { m_shown = figures; });
};

TEST_F(SpringGlideTest, TheFirstMovePlacesAtOnce)
{
    // A spring is given, yet nothing has been shown to glide from, so the move is a jump.
    m_glide->moveTo(QPointF(48, 0), kGlideSpring);
    EXPECT_EQ(m_glide->motion(), nullptr);
    EXPECT_EQ(m_shown, QPointF(48, 0));
}

TEST_F(SpringGlideTest, ALaterMoveGlidesFromWhereTheFiguresAre)
{
    m_glide->moveTo(QPointF(48, 0), std::nullopt);
    m_glide->moveTo(QPointF(0, 1), kGlideSpring);
    SpringAnimation* motion = m_glide->motion();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->objectName(), QStringLiteral("glide"));
    EXPECT_EQ(motion->startValue().toPointF(), QPointF(48, 0));
    EXPECT_EQ(motion->endValue().toPointF(), QPointF(0, 1));
    motion->setCurrentTime(motion->duration() / 2);
    EXPECT_GT(m_shown.x(), 0.0);
    EXPECT_LT(m_shown.x(), 48.0);
    motion->setCurrentTime(motion->duration());
    EXPECT_EQ(m_shown, QPointF(0, 1));
    EXPECT_EQ(m_glide->current(), QPointF(0, 1));
}

TEST_F(SpringGlideTest, AMotionOnItsWayIsNotStartedAfresh)
{
    m_glide->moveTo(QPointF(48, 0), std::nullopt);
    m_glide->moveTo(QPointF(0, 0), kGlideSpring);
    SpringAnimation* motion = m_glide->motion();
    ASSERT_NE(motion, nullptr);
    // A restart would set the time back to 0, which the check for 100 below would catch.
    motion->setCurrentTime(100);
    // The same goal again, with or without a spring (a relayout): the same motion goes on.
    m_glide->moveTo(QPointF(0, 0), kGlideSpring);
    m_glide->moveTo(QPointF(0, 0), std::nullopt);
    EXPECT_EQ(m_glide->motion(), motion);
    EXPECT_EQ(motion->currentTime(), 100);
    // Another goal without a spring: there at once.
    m_glide->moveTo(QPointF(96, 0), std::nullopt);
    EXPECT_EQ(m_glide->motion(), nullptr);
    EXPECT_EQ(m_shown, QPointF(96, 0));
}

} // namespace
} // namespace quillmere::ui::kit
