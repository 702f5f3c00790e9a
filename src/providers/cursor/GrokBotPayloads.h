#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace quillmere::providers::cursor {

// Reads Cursor's Grok Bot usage status, accepting the several names the dashboard has used for
// the same facts. Pure functions; never fail.
namespace GrokBotPayloads {

struct UsageStatus {
    double usedPercent = 0.0; // never below 0; may pass 100
    std::optional<base::Instant> resetsAt;

    bool operator==(const UsageStatus&) const = default;
};

struct Verdict {
    enum class Kind { usage, noAllowance, unrecognised };
    Kind kind = Kind::unrecognised;
    UsageStatus status; // usage only

    bool operator==(const Verdict&) const = default;
};

Verdict judge(const QJsonObject& reply);

// A flag: a boolean, a number (not zero is true), or "true"/"yes"/"1" and "false"/"no"/"0".
std::optional<bool> flag(const QJsonValue& value);
// A number: a boolean as 1 or 0, a number, or a text that is wholly one (blanks around it).
std::optional<double> number(const QJsonValue& value);
// An instant: {"seconds": n}, a number or numeric text of seconds (milliseconds from 10^11 on),
// or an ISO-8601 text; only positive numbers count.
std::optional<base::Instant> instant(const QJsonValue& value);

} // namespace GrokBotPayloads

} // namespace quillmere::providers::cursor
