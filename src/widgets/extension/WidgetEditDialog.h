#pragma once

#include "widgets/extension/WidgetTimeline.h"

#include <QJsonObject>

#include <optional>

class QWidget;

namespace quillmere::widgets::extension {

// "Edit Widget…": the kind's choices, listed from the payload through the contract's choice
// queries, starting at `current`. The new configuration, or std::nullopt when cancelled. Blocks
// in its own event loop; main thread.
std::optional<QJsonObject> editWidgetConfiguration(QWidget* parent, WidgetKind kind,
                                                   const QJsonObject& current,
                                                   const WidgetPayload& payload);

} // namespace quillmere::widgets::extension
