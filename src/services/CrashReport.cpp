/*
 * Turns one crash report into the JSON object that sendCrashReport() posts, with the frames as an
 * array of strings in stack order.
 */
#include "services/CrashReport.h"

#include <QJsonArray>

namespace quillmere::services {

QJsonObject CrashReport::toJson() const
{
    QJsonObject json{{QStringLiteral("schema"), schema},
                     {QStringLiteral("app"), app},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("build"), build},
                     {QStringLiteral("os"), os},
                     {QStringLiteral("arch"), arch},
                     {QStringLiteral("crashedAt"), crashedAt},
                     {QStringLiteral("kind"), kind},
                     {QStringLiteral("reason"), reason},
                     {QStringLiteral("frames"), QJsonArray::fromStringList(frames)}};
    // An absent key, rather than null, marks a report whose own image or its uuid was not found.
    if (binary) {
        json.insert(QStringLiteral("binary"), *binary);
    }
    return json;
}

} // namespace quillmere::services
