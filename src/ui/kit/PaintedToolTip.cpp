/*
 * Shows or hides the tool tip for a text the caller has already looked up, reporting the event as
 * handled either way.
 */
#include "ui/kit/PaintedToolTip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace quillmere::ui::kit {

bool answerToolTip(QWidget& widget, QHelpEvent& request, const QString& text)
{
    if (text.isEmpty()) {
        QToolTip::hideText();
        request.ignore();
    } else {
        QToolTip::showText(request.globalPos(), text, &widget);
    }
    return true;
}

} // namespace quillmere::ui::kit
