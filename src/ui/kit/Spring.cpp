/*
 * Computes a damped spring's motion in closed form and lets a Qt animation follow it. The settle
 * time becomes the animation's duration, and each frame's linear progress is turned back into
 * seconds to ask the spring for its position. The count helper runs such an animation from 0 to 1
 * and passes each value on.
 */
#include "ui/kit/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere::ui::kit {

namespace {

constexpr double kSettledShare = 0.001;

double springFrequency(const Spring& spring)
{
    // Radians per second: a response of 0.3 gives about 20.9. The floor of 0.01 keeps a zero or
    // negative response from breaking the division.
    return 2 * std::numbers::pi / std::max(spring.response, 0.01);
}

double springDamping(const Spring& spring)
{
    // Values above 1 act as critical damping. The lower bound keeps some decay, since without it
    // the swing would never settle.
    return std::clamp(spring.dampingFraction, 0.01, 1.0);
}

} // namespace

double Spring::progressAt(double seconds) const
{
    if (seconds <= 0) {
        return 0;
    }
    const double omega = springFrequency(*this);
    const double zeta = springDamping(*this);
    const double decay = std::exp(-zeta * omega * seconds);
    // Critical damping needs its own formula: `damped` below would be 0 and is divided by.
    if (zeta >= 1.0) {
        return 1 - decay * (1 + omega * seconds);
    }
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(damped * seconds) +
                        zeta * omega / damped * std::sin(damped * seconds));
}

double Spring::settleSeconds() const
{
    // Where the envelope of the swing falls under the settled share. An underdamped swing
    // peaks at 1/sqrt(1 - ζ²) of its envelope; a critically damped one's (1 + ωt) factor adds
    // about a third.
    const double omega = springFrequency(*this);
    const double zeta = springDamping(*this);
    if (zeta >= 1.0) {
        return -std::log(kSettledShare) / omega * 1.35;
    }
    const double peak = 1 / std::sqrt(1 - zeta * zeta);
    // Solves peak * exp(-ζωt) = 0.001 for t. The default spring (0.3, 0.8) has a peak of 1 / 0.6 =
    // 1.667 and settles after about 0.443 s.
    return std::log(peak / kSettledShare) / (zeta * omega);
}

SpringAnimation::SpringAnimation(const Spring& spring, QObject* parent)
    : QVariantAnimation(parent)
    , m_spring(spring)
{
    setDuration(static_cast<int>(std::ceil(spring.settleSeconds() * 1000)));
    // interpolated() receives progress after easing, so only a linear curve makes progress *
    // duration() the true elapsed time.
    setEasingCurve(QEasingCurve::Linear);
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to,
                                       qreal progress) const
{
    // The last frame lands exactly on the end value, whatever the spring's remainder.
    const double share =
        progress >= 1.0 ? 1.0 : m_spring.progressAt(progress * duration() / 1000.0);
    // The share may pass 1, and the base class then extrapolates: from 0 to 10, a share of 1.015
    // gives 10.15.
    return QVariantAnimation::interpolated(from, to, share);
}

SpringAnimation* startCount(const Spring& spring, QObject& owner, std::function<void(double)> step,
                            std::function<void()> done)
{
    auto* count = new SpringAnimation(spring, &owner);
    count->setStartValue(0.0);
    count->setEndValue(1.0);
    QObject::connect(count, &QVariantAnimation::valueChanged, &owner,
                     [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    // Stopping the count before its end does not emit `finished`, so `done` is not called then.
    QObject::connect(count, &QVariantAnimation::finished, &owner, std::move(done));
    // The count deletes itself once it stops, so a caller that keeps the returned pointer needs a
    // QPointer or must drop it in `done`.
    count->start(QAbstractAnimation::DeleteWhenStopped);
    return count;
}

} // namespace quillmere::ui::kit
