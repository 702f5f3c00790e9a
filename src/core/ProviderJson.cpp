#include "core/ProviderJson.h"

#include "base/Calendar.h"
#include "base/Json.h"

namespace quillmere::core {

std::optional<double> jsonDouble(const QJsonValue& value)
{
    if (value.isDouble() || value.isString()) {
        return base::json::looseDouble(value);
    }
    return std::nullopt;
}

std::optional<double> monthSpanSeconds(base::Instant end)
{
    const base::Instant start = base::Calendar::utc().addMonths(end, -1);
    if (!start.isFinite() || !(start < end)) {
        return std::nullopt;
    }
    return end - start;
}

} // namespace quillmere::core
