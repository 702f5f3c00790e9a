#pragma once

#include "base/CompactJsonCheck.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <optional>

namespace simdjson::dom {
class object;
}

namespace quillmere::widgets {

// The tool records as the agent tool server reads them from a large payload (decodeForAgents()):
// only the fields agents are answered from are built, every other field is checked as fromJson()
// checks it and left at its default. Each gives std::nullopt (or false) exactly when fromJson()
// gives std::nullopt.

// toolID, accountSlug, displayName, compactLabel, isConnected, usagePercent, resetAt,
// hasQuotaHeadline, windows, and meters as agentMeterFieldsFromJson() reads them.
std::optional<WidgetToolSnapshot> agentToolFieldsFromJson(const simdjson::dom::object& json);
// A meter's label, kind, valueText and note.
std::optional<WidgetMeter> agentMeterFieldsFromJson(const simdjson::dom::object& json);
// Whether WidgetDailyValue::fromJson() decodes `json`, found without building the record.
bool dailyValueDecodes(const simdjson::dom::object& json);

// The same over the members of an object that base::json's check took (ContractTextReader).
std::optional<WidgetToolSnapshot> agentToolFieldsFromJson(const base::json::CheckedObject& json);
std::optional<WidgetMeter> agentMeterFieldsFromJson(const base::json::CheckedObject& json);
bool dailyValueDecodes(const base::json::CheckedObject& json);

} // namespace quillmere::widgets
