#pragma once

#include "accounts/AccountTagColor.h"
#include "core/ToolID.h"
#include "ui/popover/PopoverMenu.h"

#include <QList>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere::ui::popover {

// The row of tabs over the popover's and the pinned window's content: the overview tab (a
// symbol) when offered, then one tab per tool with its icon or name and its account's tag
// colour, the chosen one on a selection pill, each tool tab with the provider menu on a
// secondary click. Both hosts size the overview tab and its symbol their own way.
struct TabStrip {
    bool offersOverview = false;
    bool overviewSelected = false;
    int overviewWidth = 30;
    int overviewSymbol = 12;
    QList<core::ToolID> tools;
    std::optional<core::ToolID> selected; // none: no tool tab is chosen
    bool compact = false;                 // three-letter codes instead of names
    bool icons = true;
    std::function<std::optional<accounts::AccountTagColor>(core::ToolID)> tag;
    std::function<void()> chooseOverview;
    std::function<void(core::ToolID)> chooseTool;
    std::function<QList<PopoverMenuItem>(core::ToolID)> menu;

    // The strip, on its rounded surface, as a child of `parent`. Main thread.
    QWidget* make(QWidget* parent) const;
};

} // namespace quillmere::ui::popover
