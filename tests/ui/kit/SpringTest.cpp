/*
 * Compares the spring curve with known numbers, first as a plain function of seconds, then through
 * the animation that applies it to a value. Progress runs from 0 at the start to 1 at the goal and
 * may pass 1 when the damping fraction is below 1. The settle tests hold settleSeconds from both
 * sides: late enough that the curve stays near 1 afterwards, early enough that it is still clearly
 * off at half that time.
 */
#include "ui/kit/Spring.h"

#include "support/TableTest.h"

#include <QRectF>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

struct SpringPointCase {
    const char* name;
    Spring spring;
    double seconds;
    double expected;
};

// Worked out from the closed forms: critically damped 1 - e^(-ωt)(1 + ωt); underdamped
// 1 - e^(-ζωt)(cos ω't + ζω/ω' sin ω't) with ω = 2π/response and ω' = ω√(1 - ζ²).
const SpringPointCase kSpringPointCases[] = {
    {"StartsAtRest", {1.0, 1.0}, 0.0, 0.0},
    {"BeforeTheStartStaysAtRest", {1.0, 0.5}, -0.2, 0.0},
    {"CriticalHalfway", {1.0, 1.0}, 0.5, 0.821026},
    {"UnderdampedOvershoots", {1.0, 0.5}, 0.5, 1.140700},
    {"SearchSelectionEarly", {0.3, 0.78}, 0.1, 0.714639},
};

class SpringPointTest : public ::quillmere::testing::TableTest<SpringPointCase> {};

TABLE_TEST_P(SpringPointTest, FollowsTheClosedForm)
{
    const SpringPointCase& row = GetParam();
    EXPECT_NEAR(row.spring.progressAt(row.seconds), row.expected, 1e-5);
}

INSTANTIATE_TABLE(Spring, SpringPointTest, kSpringPointCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SpringSettleTest, StaysWithinAThousandthOnceSettled)
{
    for (const Spring spring : {Spring{0.3, 0.78}, Spring{0.22, 0.85}, Spring{0.18, 0.85},
                                Spring{0.38, 1.0}, Spring{0.5, 0.3}}) {
        const double settle = spring.settleSeconds();
        for (int step = 0; step <= 200; ++step) {
            // Samples the second after settling in steps of 5 ms; a single sample could fall just
            // where a swinging spring crosses 1.
            const double seconds = settle + step * 0.005;
            EXPECT_NEAR(spring.progressAt(seconds), 1.0, 0.001)
                << spring.response << "/" << spring.dampingFraction << " at " << seconds;
        }
    }
}

TEST(SpringSettleTest, IsNotLongerThanItNeeds)
{
    // Half the settle time in, every one of these is still visibly on its way.
    for (const Spring spring : {Spring{0.3, 0.78}, Spring{0.38, 1.0}, Spring{0.5, 0.3}}) {
        double farthest = 0;
        for (int step = 0; step <= 50; ++step) {
            // Runs from 0.4 to 0.5 of the settle time (0.4 + 50 * 0.002). The farthest sample
            // counts, since an underdamped curve may be crossing 1 at one of them.
            const double seconds = spring.settleSeconds() * (0.4 + step * 0.002);
            farthest = std::max(farthest, std::abs(1.0 - spring.progressAt(seconds)));
        }
        EXPECT_GT(farthest, 0.003) << spring.response << "/" << spring.dampingFraction;
    }
}

TEST(SpringAnimationTest, GlidesPastTheEndAndLandsOnIt)
{
    SpringAnimation animation(Spring{1.0, 0.5});
    animation.setStartValue(QRectF(0, 0, 10, 10));
    animation.setEndValue(QRectF(0, 100, 10, 10));

    animation.setCurrentTime(500);
    // 1.140700 of the way: 14 points past the end.
    EXPECT_NEAR(animation.currentValue().toRectF().top(), 114.07, 0.01);
    // The curve only comes close to 1, so the animation has to hand out the end value itself: over
    // 100 points a thousandth would leave it 0.1 off.
    animation.setCurrentTime(animation.duration());
    EXPECT_EQ(animation.currentValue().toRectF(), QRectF(0, 100, 10, 10));
}

} // namespace
} // namespace quillmere::ui::kit
