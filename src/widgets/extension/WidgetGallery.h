#pragma once

#include "widgets/extension/WidgetTimeline.h"

#include <QWidget>

class QScrollArea;

namespace quillmere::widgets::extension {

// The widget gallery: the five widgets in bundle order, each with its description and a preview
// per family drawn from the current payload, and "Add" under each preview. Previews keep the
// read's real status, so a failed read shows why. Main thread.
class WidgetGallery : public QWidget {
    Q_OBJECT

public:
    explicit WidgetGallery(QWidget* parent = nullptr);

    // Draws the previews again from the payload file.
    void refresh();
    // Shows it in the middle of the screen under the pointer, no larger than that screen.
    void showCentred();

Q_SIGNALS:
    void addRequested(quillmere::widgets::extension::WidgetKind kind,
                      quillmere::widgets::extension::WidgetFamily family);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QScrollArea* m_scroll = nullptr; // child
    QWidget* m_content = nullptr;    // child of m_scroll
};

} // namespace quillmere::widgets::extension
