#include "providers/common/CookieHeader.h"

namespace quillmere::providers {

CookiePairs parseCookieHeader(QStringView header)
{
    CookiePairs pairs;
    for (const QStringView part : header.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringView trimmed = part.trimmed();
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString name = trimmed.left(equals).trimmed().toString();
        if (name.isEmpty()) {
            continue;
        }
        pairs.append({name, trimmed.mid(equals + 1).trimmed().toString()});
    }
    return pairs;
}

} // namespace quillmere::providers
