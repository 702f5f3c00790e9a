#pragma once

#include <QString>

class QHelpEvent;
class QWidget;

namespace quillmere::ui::kit {

// Answers a tool-tip request to a widget that paints its parts itself: shows `text` at the
// pointer, or, where the pointer rests on nothing with a tip (`text` empty), hides any tip and
// leaves the request unanswered. Returns true: the request is handled. Main thread.
bool answerToolTip(QWidget& widget, QHelpEvent& request, const QString& text);

} // namespace quillmere::ui::kit
