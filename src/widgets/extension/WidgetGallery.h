#pragma once

#include "widgets/extension/WidgetTimeline.h"

#include <QWidget>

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

Q_SIGNALS:
    void addRequested(quillmere::widgets::extension::WidgetKind kind,
                      quillmere::widgets::extension::WidgetFamily family);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_content = nullptr;
};

} // namespace quillmere::widgets::extension
