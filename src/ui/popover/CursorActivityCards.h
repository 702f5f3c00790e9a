#pragma once

#include "core/PopoverCard.h"

#include <QList>
#include <QString>

namespace quillmere::providers::cursor {
struct CursorUsageData;
class CursorUsageViewModel;
} // namespace quillmere::providers::cursor

namespace quillmere::ui::popover {

// The cards of what Cursor's own databases say about today's work: today's activity, the AI
// share of recent commits, the lines accepted in the last seven days and today's
// conversations, each only when it has something to show. Main thread; the view model must
// outlive the cards' content.
QList<core::PopoverCard> cursorActivityCards(providers::cursor::CursorUsageViewModel& model);
// The content of the activity card `id` over `data`, a child of `parent`; null for an
// unknown id.
QWidget* cursorActivityCard(const QString& id, const providers::cursor::CursorUsageData& data,
                            QWidget* parent);
// The ids of the cards `data` offers, in order.
QStringList cursorActivityCardIDs(const providers::cursor::CursorUsageData& data);

// "Opus", "Sonnet", "GPT-5", "o3", or the last piece of the name after "/".
QString cursorShortModelName(const QString& name);
// The first two letters of the day's short weekday name in the user's locale ("Mo"); empty
// when `day` is not "yyyy-MM-dd".
QString cursorWeekdayLabel(const QString& day);

} // namespace quillmere::ui::popover
