#pragma once

#include <QLineEdit>

#include <functional>

namespace quillmere::ui::settings {

// The search field above the sidebar. Up and Down move the highlighted result, Return opens it;
// Escape empties the field, or, when it is empty already, gives the focus up. Other keys edit
// the text as usual. Main thread.
class SettingsSearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit SettingsSearchField(QWidget* parent = nullptr);

    std::function<void(int)> onMove;
    std::function<void()> onSubmit;

    // Takes the keyboard focus and selects the text, also when it has the focus already.
    void requestFocus();

protected:
    bool event(QEvent* event) override;
};

} // namespace quillmere::ui::settings
