#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPainter;
class QVBoxLayout;

namespace quillmere::ui::forecast {

class LabelStrip;
class UsualPlot;

// What the week and the session usual charts share: a header with the title, the delta badge and
// a hover read-out (value, usual, time), a plot row with the percent axis, the plot and a label
// strip below it, and the hovered hour. Subclasses fill the badge, the strip and the read-out,
// paint the plot and add rows below it. Main thread. `title` is shown at the left of the header
// and told through hoveringChanged() whether the pointer is over the plot.
class UsualChartFrame : public QWidget {
    Q_OBJECT

public:
    std::optional<double> hoverHours() const { return m_hoverHours; }
    void setHoverHours(std::optional<double> hours);

Q_SIGNALS:
    void hoveringChanged(bool hovering);

protected:
    // `spanHours` is the width of the plot in hours.
    UsualChartFrame(QWidget* title, int chartHeight, double spanHours, QWidget* parent);

    // Both do nothing here, not pure: Qt may still paint or un-hover the plot while it tears
    // down the children, after the subclass is gone.
    virtual void paintPlot(QPainter& painter, double width, double height) const;
    // Shows the badge or the read-out of the hovered hour.
    virtual void updateReadout();

    QVBoxLayout* column() const { return m_column; }
    QLabel* badge() const { return m_badge; }
    QWidget* readout() const { return m_readout; }
    QLabel* readValue() const { return m_readValue; }
    QLabel* readUsual() const { return m_readUsual; }
    QLabel* readTime() const { return m_readTime; }
    LabelStrip* strip() const { return m_strip; }

private:
    std::optional<double> m_hoverHours;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_badge = nullptr;
    QWidget* m_readout = nullptr;
    QLabel* m_readValue = nullptr;
    QLabel* m_readUsual = nullptr;
    QLabel* m_readTime = nullptr;
    UsualPlot* m_plot = nullptr;
    LabelStrip* m_strip = nullptr;
};

} // namespace quillmere::ui::forecast
