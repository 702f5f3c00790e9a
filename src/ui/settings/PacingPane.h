#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

namespace quillmere::ui::settings {

class SettingsView;

// The Pacing pane: the target to pace toward, the popover's pace card, the work-hours schedule
// (active weekdays and a daily window) and quiet hours.
namespace PacingPane {

QWidget* make(SettingsView& view);

// Bit `weekday` (1 Sunday ... 7 Saturday) of a weekday mask.
bool isWeekdaySelected(qint64 mask, int weekday);
// The mask with that day's bit flipped; every other bit, days or not, stays.
qint64 toggledWeekday(qint64 mask, int weekday);
// "95%": the ceiling cut to a whole number.
QString ceilingText(double ceiling);

} // namespace PacingPane

} // namespace quillmere::ui::settings
