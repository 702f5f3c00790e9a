#pragma once

#include "core/ToolID.h"
#include "ui/popover/PopoverCardStack.h"

#include <QColor>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::ui::popover {

// What a tool's content is built from, in the popover or the pinned window.
struct ToolContentContext {
    app::AppViewModel* model = nullptr; // outlives the content
    base::Preferences* preferences = nullptr;
    core::ToolID tool = core::ToolID::Claude;
    bool inPinnedWindow = false;
    CardStackPlace place;         // provider menu and edit mode for the tool's card stacks
    std::optional<QColor> accent; // the shown account's tag colour
    base::Clock* clock = nullptr; // none: the system clock
};

// Builds a tool's content as a child of `parent`.
using ToolContentBuilder = std::function<QWidget*(const ToolContentContext&, QWidget* parent)>;

// Chooses the view that fills a tool's tab. An account another computer reports in place of a
// missing one here is shown read only; Claude, Codex and Cursor put their account switcher
// first. Tools with their own view register a builder; the others get the generic tool card (the
// snapshot card of ProviderUsageView when the tool has a generic view model, else a card with the
// tool's menu-bar reading). Main thread.
class PopoverToolContent {
public:
    // Replaces the builder of `tool`; an empty builder goes back to the generic card.
    static void setBuilder(core::ToolID tool, ToolContentBuilder builder);
    static QWidget* make(const ToolContentContext& context, QWidget* parent);
    // The tool's own view (its builder's, else the generic card), without account choices.
    static QWidget* makeOwn(const ToolContentContext& context, QWidget* parent);
    // The generic card, whatever builder the tool has.
    static QWidget* makeGeneric(const ToolContentContext& context, QWidget* parent);
};

} // namespace quillmere::ui::popover
