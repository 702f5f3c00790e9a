#include "providers/common/ReplyNumbers.h"

#include "base/Json.h"

#include <QString>

#include <cmath>

namespace quillmere::providers {

namespace {

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QString trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlankOrTab(text.front())) {
        text = text.mid(1);
    }
    while (!text.isEmpty() && isBlankOrTab(text.back())) {
        text.chop(1);
    }
    return text.toString();
}

std::optional<double> replyNumber(const QJsonValue& value)
{
    if (!value.isString()) {
        return base::json::looseDouble(value);
    }
    return base::json::looseDouble(QJsonValue(trimmedBlanks(value.toString())));
}

qint64 replyCount(const QJsonValue& value)
{
    const std::optional<double> number = replyNumber(value);
    // 2^63 itself does not fit: the bound is exclusive.
    constexpr double kLimit = 9223372036854775808.0;
    if (!number || std::trunc(*number) >= kLimit || std::trunc(*number) < -kLimit) {
        return 0;
    }
    return static_cast<qint64>(std::trunc(*number));
}

} // namespace quillmere::providers
