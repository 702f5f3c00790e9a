#pragma once

#include "core/MenuBarSegment.h"
#include "ui/menubar/MenuBarLabel.h"

#include <QList>
#include <QWidget>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::menubar {

// The live preview of the menu-bar label in the settings: the given segments drawn as the
// status item would draw them with the current appearance preferences, redrawn whenever one of
// them changes. Never touches the section router. Main thread; `preferences` outlives it.
class MenuBarPreview : public QWidget {
    Q_OBJECT

public:
    // `wholeBar`: the preview stands for the whole menu bar, so one segment takes the
    // single-segment form.
    MenuBarPreview(base::Preferences& preferences, bool wholeBar, QWidget* parent = nullptr);

    void setSegments(const QList<core::MenuBarSegment>& segments);
    void setWholeBar(bool wholeBar);
    bool isWholeBar() const { return m_wholeBar; }
    const QList<core::MenuBarSegment>& segments() const { return m_segments; }
    // The label as last drawn, at the widget's device-pixel ratio.
    const LabelImage& label() const { return m_label; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    base::Preferences& m_preferences;
    bool m_wholeBar;
    QList<core::MenuBarSegment> m_segments;
    LabelImage m_label;
};

} // namespace quillmere::ui::menubar
