#pragma once

#include <QGraphicsEffect>

class QWidget;

namespace quillmere::ui::kit {

// The size a scale-and-fade starts from (coming) or ends at (going), as a share of full size.
inline constexpr double kScaleFadeFrom = 0.85;

// One moment of a scale-and-fade: the scale around the centre and the opacity.
struct ScaleFadeFrame {
    double scale = 1.0;
    double opacity = 1.0;

    bool operator==(const ScaleFadeFrame&) const = default;
};

// The frame `progress` (0 to 1, already eased) of the way from nothing at `fromScale` of full
// size to the view as it is.
ScaleFadeFrame scaleFadeFrame(double progress, double fromScale = kScaleFadeFrom);

// Draws what it is set on scaled around its centre and faded, as `scaleFadeFrame` of its
// progress gives it. Main thread.
class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit ScaleFadeEffect(double fromScale, QObject* parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);

protected:
    void draw(QPainter* painter) override;

private:
    const double m_fromScale;
    double m_progress = 1.0;
};

// Grows `view` from 0.85 of its size around its centre to its full size while it fades in,
// over `milliseconds` (ease in and out). Returns whether it started: a hidden or empty view
// shows at once. Main thread.
bool scaleFadeIn(QWidget& view, int milliseconds);

// Lays a picture of `view` as it looks now at its place, above it, which shrinks to `toScale` of
// its size around its centre (1: stays as large) while it fades out over `milliseconds` (ease in
// and out), so the change the caller makes next shows through. Returns whether it started: a
// hidden, empty or parentless view changes at once. Main thread.
bool scaleFadeOut(QWidget& view, int milliseconds, double toScale = kScaleFadeFrom);

} // namespace quillmere::ui::kit
