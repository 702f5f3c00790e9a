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
// "Ignore until reset" (or "Ignored" while muted). Built from the model's state when made; the
// popover makes it again when the mutes or the limits change. Main thread.
class BlockedProviderRows : public QWidget {
    Q_OBJECT

public:
    // `model` must outlive the rows.
    explicit BlockedProviderRows(app::AppViewModel& model, QWidget* parent = nullptr);
};

} // namespace quillmere::ui::popover
