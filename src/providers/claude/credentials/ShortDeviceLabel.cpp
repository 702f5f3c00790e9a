#include "providers/claude/credentials/ShortDeviceLabel.h"

namespace quillmere::providers::claude {
namespace {

constexpr qsizetype kOwnerWithin = 24;

} // namespace

QString shortDeviceLabel(const QString& name)
{
    for (const QString& marker : {QStringLiteral("'s "), QStringLiteral("\u2019s ")}) {
        const qsizetype at = name.indexOf(marker);
        if (at < 0) {
            continue;
        }
        const QString rest = name.mid(at + marker.size()).trimmed();
        if (at < kOwnerWithin && !rest.isEmpty()) {
            return rest;
        }
        return name;
    }
    return name;
}

} // namespace quillmere::providers::claude
