#include "providers/claude/credentials/ClaudeTokenSync.h"

#include <algorithm>

namespace quillmere::providers::claude {

ClaudeTokenSync::Scope ClaudeTokenSync::Scope::fromStoredValue(const QString& stored)
{
    if (stored.isEmpty() || stored == QStringLiteral("all")) {
        return allMacs();
    }
    if (stored == QStringLiteral("local")) {
        return thisMac();
    }
    return device(stored);
}

QString ClaudeTokenSync::Scope::storedValue() const
{
    switch (kind) {
    case Kind::AllMacs:
        return QStringLiteral("all");
    case Kind::ThisMac:
        return QStringLiteral("local");
    case Kind::Device:
        return machineID;
    }
    return QStringLiteral("all");
}

ClaudeTokenSync::Scope ClaudeTokenSync::Scope::validated(const QList<RemoteDevice>& remotes) const
{
    if (kind != Kind::Device) {
        return *this;
    }
    const bool known = std::any_of(remotes.begin(), remotes.end(), [this](const RemoteDevice& r) {
        return r.machineID == machineID;
    });
    return known ? *this : allMacs();
}

QString ClaudeTokenSync::shortDeviceLabel(const QString& label)
{
    for (const QString& possessive : {QStringLiteral("'s "), QStringLiteral("’s ")}) {
        const qsizetype at = label.indexOf(possessive);
        if (at >= 0 && at < 24) {
            const QString rest = label.mid(at + possessive.size()).trimmed();
            if (!rest.isEmpty()) {
                return rest;
            }
        }
    }
    return label;
}

} // namespace quillmere::providers::claude
