#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace quillmere::ui::settings {

class SettingsLabel;

// The small pieces the provider pane's fields share: status colours, captioned labels with a
// symbol, caption-size buttons and entry fields. Main thread.
// Runs `onChange` on every argument-free signal of a source: the views here read many
// properties of a view model, whichever class it is. A child of the view that follows.
class ChangeRelay : public QObject {
    Q_OBJECT

public:
    ChangeRelay(QObject* source, std::function<void()> onChange, QObject* parent);

public Q_SLOTS:
    void fire();

private:
    std::function<void()> m_onChange;
};

// A status dot: a 7-point circle in its colour.
class StatusDot : public QWidget {
    Q_OBJECT

public:
    explicit StatusDot(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

namespace ProviderPaneParts {

QColor green();
QColor orange();
QColor red();

// A symbol and a caption-size text side by side, both in `color`; `color` invalid: the
// secondary text colour.
QWidget* symbolLabel(const QString& symbol, const QString& text, const QColor& color,
                     QWidget* parent = nullptr);
// A caption-size (or, `small`, caption-2) text in the secondary colour, wrapping.
SettingsLabel* caption(const QString& text, bool small = false, QWidget* parent = nullptr);
// A caption-2 text in `color`, wrapping.
SettingsLabel* coloredCaption(const QString& text, const QColor& color, QWidget* parent = nullptr);
// A small turning indicator beside a caption-2 text: a flow waits for the user elsewhere.
QWidget* waitingRow(const QString& text, QWidget* parent = nullptr);
QPushButton* button(const QString& text, QWidget* parent = nullptr);
// The same for an action that deletes what the user stored: its text in red while it can be
// pressed.
QPushButton* destructiveButton(const QString& text, QWidget* parent = nullptr);
// The same with `symbol` before its text, in the button text's colour.
QPushButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent = nullptr);
// A rounded entry field in caption size; `monospaced` for keys and slugs, `secret` masks it.
QLineEdit* entry(const QString& placeholder, bool monospaced, bool secret,
                 QWidget* parent = nullptr);
// A column or row with no margins and `spacing` between its items.
QVBoxLayout* column(QWidget& owner, int spacing);
QHBoxLayout* row(QWidget& owner, int spacing);

} // namespace ProviderPaneParts

} // namespace quillmere::ui::settings
