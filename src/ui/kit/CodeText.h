#pragma once

#include <QTextEdit>

namespace quillmere::ui::kit {

// Code to read and copy (a command, a configuration): plain text, selectable, on no background
// of its own, as tall as its lines. Its lines are never wrapped, since the desktop's line
// breaking would break a path at every slash; a line too long for the width scrolls sideways.
// Main thread.
class CodeText : public QTextEdit {
    Q_OBJECT

public:
    explicit CodeText(QWidget* parent = nullptr);

    void setCode(const QString& code);
    QString code() const { return toPlainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int fittedHeight() const;
};

} // namespace quillmere::ui::kit
