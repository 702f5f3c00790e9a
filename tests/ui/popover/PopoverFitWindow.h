#pragma once

#include "model/AppearanceMode.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/popover/UniformContentScale.h"

#include <QVBoxLayout>
#include <QWidget>

namespace quillmere::ui::popover {

// A look a popover view is checked in: light or dark, at a text scale.
struct PopoverLook {
    const char* name;
    app::AppearanceMode look;
    double textScale;
};

// Light and dark, at the normal text size and a quarter larger.
inline constexpr PopoverLook kPopoverLooks[] = {
    {"LightAtOne", app::AppearanceMode::Light, 1.0},
    {"DarkAtOne", app::AppearanceMode::Dark, 1.0},
    {"LightAtOneQuarterMore", app::AppearanceMode::Light, 1.25},
    {"DarkAtOneQuarterMore", app::AppearanceMode::Dark, 1.25},
};

// A window that holds views as the popover does: in `look`, its text scaled, 8 points of margin
// around the column. Add views to `layout`. Main thread.
struct PopoverFitWindow {
    explicit PopoverFitWindow(const PopoverLook& look)
    {
        app::WindowAppearanceApplier::apply(window, look.look);
        window.setAutoFillBackground(true);
        scale.setMultiplier(look.textScale);
        layout->setContentsMargins(8, 8, 8, 8);
    }

    // The popover's base width inside its margins, grown with the text.
    int innerWidth() const { return scale.scaled(284); }

    QWidget window;
    UniformContentScale scale{window};
    QVBoxLayout* layout = new QVBoxLayout(&window); // owned by the window
};

} // namespace quillmere::ui::popover
