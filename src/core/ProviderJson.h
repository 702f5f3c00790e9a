#pragma once

#include "base/Instant.h"

#include <QJsonValue>

#include <optional>

namespace quillmere::core {

// A number from a loosely typed JSON value: a number, or a text that is wholly a number in the
// C locale ("12.5" or "+12.5", not " 12.5" or "12.5 USD"). Anything else, absent included, gives
// nullopt.
std::optional<double> jsonDouble(const QJsonValue& value);

// Seconds in the calendar month that ends at `end` (UTC: one month back, the day clipped to the
// shorter month). Providers use it as the window length of a monthly meter.
std::optional<double> monthSpanSeconds(base::Instant end);

} // namespace quillmere::core
