#pragma once

#include "insights/BestToolNow.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace quillmere::ui::kit {

// The best-tool-now line as a row of capsule chips: the recommended account with how much it
// has left, a red chip for an account about to cap (with an arrow to the one to switch to), or
// a grey "All capped" row. Each chip's background is a gauge of the percent left. With a
// target the whole row is a button that calls `open` with it. Main thread.
class BestToolNowLineView : public QWidget {
    Q_OBJECT

public:
    using OpenAction = std::function<void(const insights::BestToolNowAccount&)>;

    // One capsule as it is drawn at the current width.
    struct Chip {
        enum class Kind { Account, AtRisk, AllCapped };
        Kind kind = Kind::Account;
        QString toolKey;              // the icon's tool; empty for the all-capped row without one
        QString text;                 // the name, the warning or "All capped"
        std::optional<QString> extra; // "83% left", or the all-capped row's reset text
        double gauge = 0.0;           // percent left that the bar covers
        bool stretches = true;        // takes the width left over

        bool operator==(const Chip&) const = default;
    };

    static constexpr double kHeight = 22.0;

    BestToolNowLineView(insights::BestToolNowLine line, OpenAction open, QWidget* parent = nullptr);

    const insights::BestToolNowLine& line() const { return m_line; }
    // Switches off the flame's bounce and the gauge animation.
    // Follows the desktop's setting from construction on.
    void setReduceMotion(bool on) { m_reduceMotion = on; }
    bool reducesMotion() const { return m_reduceMotion; }
    // Shows another line; the gauge slides to its new value unless motion is reduced.
    void setLine(insights::BestToolNowLine line);
    // The chips drawn at `width`, left to right; an arrow sits between two chips.
    QList<Chip> chips(double width) const;
    bool isClickable() const { return m_line.target.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double idealWidth(const Chip& chip) const;
    QColor tint(const Chip& chip) const;
    void paintChip(QPainter& painter, const QRectF& frame, const Chip& chip, double gauge) const;
    void paintIcon(QPainter& painter, const QRectF& frame, const QString& toolKey,
                   const QColor& color) const;
    void updateAccessibility();

    insights::BestToolNowLine m_line;
    OpenAction m_open;
    bool m_reduceMotion = false;
    double m_shownGauge = 0.0;   // the first chip's bar while it slides
    double m_flameLift = 0.0;    // points the flame is raised during its bounce
    QVariantAnimation* m_gauge;  // child
    QVariantAnimation* m_bounce; // child
};

} // namespace quillmere::ui::kit
