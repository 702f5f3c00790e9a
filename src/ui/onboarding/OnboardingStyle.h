#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace quillmere::ui::onboarding {

// The onboarding windows' look: always dark, whatever the desktop's look, with the settings
// window's type scale and accent colours. Main thread.
namespace onboardingStyle {

QColor accent();
QColor green();
QColor orange();
// White at `opacity`: primary text 0.92, secondary 0.6, tertiary 0.38.
QColor white(double opacity);
inline constexpr double kSecondary = 0.6;
inline constexpr double kTertiary = 0.38;

// A point size of the platform's scale (13 is the body text), scaled with the desktop's font.
QFont font(double points, QFont::Weight weight = QFont::Normal);
// A style sheet giving a widget `color` as its text over no background.
QString colorSheet(const QColor& color);
// A label in `font` and `color`; wrapping and centred when asked, a centred wrapping one in
// lines of about equal length.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap = false, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// The application's icon at `side` points, sharp at `devicePixelRatio`.
QPixmap appIcon(int side, qreal devicePixelRatio);

// Prominent (filled with the accent), bordered (a faint fill) or plain (text only).
enum class ButtonKind { Prominent, Bordered, Plain };
QPushButton* button(const QString& text, ButtonKind kind, QWidget* parent);

} // namespace onboardingStyle

// A rounded panel: `fill` inside, a hairline `edge` around it.
class OnboardingSurface : public QWidget {
    Q_OBJECT

public:
    OnboardingSurface(const QColor& fill, const QColor& edge, double radius,
                      QWidget* parent = nullptr);

    void setColors(const QColor& fill, const QColor& edge, double edgeWidth);
    // Half the height, whatever the size: a capsule.
    void setCapsule(bool capsule);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_edge;
    double m_radius;
    double m_edgeWidth = 0.5;
    bool m_capsule = false;
};

// A row of capsules, one per page; the current one is long and in the accent colour.
class ProgressDots : public QWidget {
    Q_OBJECT

public:
    ProgressDots(int total, int current, QWidget* parent = nullptr);

    int total() const { return m_total; }
    int current() const { return m_current; }
    void setCurrent(int current);
    // "Step 2 of 4".
    static QString accessibilityText(int current, int total);

    QSize sizeHint() const override;
    // The width drawn now of the dot at `index`: it eases between 6 and 18 as the step changes.
    double dotWidth(int index) const;
    // The easing from the last step's dots to the current one's; null before the first change.
    QVariantAnimation* motion() const { return m_motion; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor dotColor(int index, int current) const;

    const int m_total;
    int m_current;
    int m_from;
    double m_progress = 1.0; // 0 at m_from's look, 1 at m_current's
    QVariantAnimation* m_motion = nullptr;
};

} // namespace quillmere::ui::onboarding
