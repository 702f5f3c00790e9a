#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QPainter;
class QRectF;
class QVariantAnimation;

namespace quillmere::ui::kit {

// A small circular progress indicator with no known end: an arc that turns once a second, and
// only while it is on screen. In the palette's secondary text colour. Main thread.
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    // `side` points square.
    explicit ProgressSpinner(int side, QWidget* parent = nullptr);

    bool isTurning() const;
    // The indicator turned `angle` degrees, drawn into `frame` in `color`.
    static void paint(QPainter& painter, const QRectF& frame, double angle, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_turn = nullptr;
};

// The room a push button's style leaves between its icon and its text.
inline constexpr int kButtonIconTextSpacing = 4;

// The turning indicator as `button`'s icon, `side` points square, each frame in the colour
// `color` gives then. Turns from start() to stop(); stopped, the last frame stays until the
// caller sets another icon. With `keepsColorWhenDisabled`, a disabled button shows the arc as it
// is rather than greyed. With `textGap`, the button's text starts that far after the indicator
// (never nearer than the style's own spacing). A child of `button`. Main thread.
class SpinnerIcon : public QObject {
    Q_OBJECT

public:
    SpinnerIcon(QAbstractButton& button, int side, std::function<QColor()> color,
                bool keepsColorWhenDisabled = false, int textGap = 0);

    bool isTurning() const;
    // Sets the icon size, shows the first frame and turns; does nothing while turning.
    void start();
    void stop();
    // From now on turns while `button` is on screen only.
    void turnWhileShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw(double angle);

    QAbstractButton& m_button; // our parent
    const int m_side;
    const int m_room; // clear points after the indicator, before the style's spacing
    const std::function<QColor()> m_color;
    const bool m_keepsColorWhenDisabled;
    QVariantAnimation* m_turn = nullptr;
};

// Shows the turning indicator as `button`'s icon, `side` points square, until hideSpinnerIcon();
// it turns only while the button is on screen. Each frame takes the colour `color` gives then,
// the button's text colour without one; see SpinnerIcon for `keepsColorWhenDisabled` and
// `textGap`. Nothing while the indicator is already shown. Every button that shows a turning
// indicator goes through here.
void showSpinnerIcon(QAbstractButton& button, int side, std::function<QColor()> color = {},
                     bool keepsColorWhenDisabled = false, int textGap = 0);
// Takes the indicator off `button`: it stops and the icon is cleared. Nothing without one.
void hideSpinnerIcon(QAbstractButton& button);

} // namespace quillmere::ui::kit
