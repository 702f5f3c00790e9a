#pragma once

#include <QVariantAnimation>

#include <functional>

namespace quillmere::ui::kit {

// A damped spring as designers describe one: `response` is the period in seconds of the
// undamped swing, `dampingFraction` 1 settles without overshoot and less than 1 overshoots.
struct Spring {
    double response = 0.3;
    double dampingFraction = 0.8;

    // Share of the way travelled `seconds` after the start: 0 at the start, 1 once settled,
    // above 1 while an underdamped spring overshoots.
    double progressAt(double seconds) const;
    // When the remaining swing stays under a thousandth of the way.
    double settleSeconds() const;
};

// A QVariantAnimation that follows a Spring instead of an easing curve. Its duration is the
// spring's settle time, so a later start() with new end points picks up from where it is.
class SpringAnimation : public QVariantAnimation {
    Q_OBJECT

public:
    explicit SpringAnimation(const Spring& spring, QObject* parent = nullptr);

    const Spring& spring() const { return m_spring; }

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    Spring m_spring;
};

// Moves a count along `spring`: `step` gets the share of the way from the first figures to the
// last (0 to 1, past 1 while an underdamped spring overshoots), then `done` shows the last ones
// exactly. Owned by `owner`, so deleting it ends the count; a caller that changes the figures
// again deletes it first.
SpringAnimation* startCount(const Spring& spring, QObject& owner, std::function<void(double)> step,
                            std::function<void()> done);

} // namespace quillmere::ui::kit
