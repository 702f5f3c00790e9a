#pragma once

#include <QWidget>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::core {
class ToolProvider;
}

namespace quillmere::ui::popover {

// The status line of a blocked row: "Blocked · resets in <countdown>", or "Blocked".
QString blockedStatusText(const core::ToolProvider& provider);

// In ultra-compact menu-bar mode, one row per provider at its limit (menu-bar order), each with
// "Ignore until reset" (or "Ignored" while muted), on the cards' surface. Built from the model's
// state when made; the popover makes it again when the mutes or the limits change. Main thread.
class BlockedProviderRows : public QWidget {
    Q_OBJECT

public:
    // `model` must outlive the rows.
    explicit BlockedProviderRows(app::AppViewModel& model, QWidget* parent = nullptr);

protected:
    // The rows sit on the cards' surface.
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere::ui::popover
