#include "core/ProviderJson.h"

#include "base/Calendar.h"
#include "base/Json.h"

namespace quillmere::core {

std::optional<double> jsonDouble(const QJsonValue& value)
{
    if (value.isString()) {
        // strtod's one leading plus sign, which from_chars leaves out; a sign must be followed
        // by the number itself ("+-1" is no number).
        const QString text = value.toString();
        if (text.size() > 1 && text.front() == u'+' && (text[1].isDigit() || text[1] == u'.')) {
            return base::json::looseDouble(QJsonValue(text.mid(1)));
        }
    }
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
