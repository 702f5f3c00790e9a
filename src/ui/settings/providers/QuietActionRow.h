#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace quillmere::ui::settings {

// A quiet one-line offer: a statement in the tertiary colour and the words to click, underlined
// in the secondary colour, centred in caption-2 size. The whole row is the button: a click
// anywhere on it runs `perform`, and it carries the tooltip. Hidden while its text is empty.
// Main thread.
class QuietActionRow : public QWidget {
    Q_OBJECT

public:
    explicit QuietActionRow(QWidget* parent = nullptr);

    // Offers `text` and `action`; an empty text hides the row.
    void setOffer(const QString& text, const QString& action, const QString& help);
    QString text() const { return m_text; }
    QString action() const { return m_action; }
    // What a click on the row does.
    std::function<void()> perform;

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void redraw();

    QLabel* m_label = nullptr; // child
    QString m_text;
    QString m_action;
};

} // namespace quillmere::ui::settings
