#include "base/FixedDecimals.h"

#include <QByteArray>

#include <cstdio>

namespace quillmere::base {

QString fixedDecimals(double value, int digits)
{
    const int length = std::snprintf(nullptr, 0, "%.*f", digits, value);
    if (length <= 0) {
        return {};
    }
    QByteArray buffer(length + 1, '\0');
    std::snprintf(buffer.data(), static_cast<std::size_t>(buffer.size()), "%.*f", digits, value);
    buffer.chop(1);
    return QString::fromLatin1(buffer);
}

} // namespace quillmere::base
