#include "ui/popover/PinnedWindowController.h"

#include "base/Preferences.h"

#include <algorithm>

namespace quillmere::ui::popover {

void PinnedWindowController::seedFontSizeMultiplier(base::Preferences& preferences)
{
    const QString pinnedKey = QStringLiteral("QM.pinnedWindowFontSizeMultiplier");
    if (preferences.contains(pinnedKey)) {
        return;
    }
    const double popover =
        preferences.doubleValue(QStringLiteral("QM.popoverFontSizeMultiplier")).value_or(1.0);
    preferences.setDouble(pinnedKey, std::max(1.0, popover));
}

} // namespace quillmere::ui::popover
