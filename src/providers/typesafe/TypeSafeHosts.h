#pragma once

#include <QString>
#include <QUrl>

namespace quillmere::providers::typesafe {

// The TypeSafe console; the site domain is its host without the first label. Tests point the
// console at a loopback server and set the domain to match.
struct TypeSafeHosts {
    QString console = QStringLiteral("https://console.typesafe.ai");

    QString consoleHost() const { return QUrl(console).host().toLower(); }
    QString siteDomain() const
    {
        const QString host = consoleHost();
        const qsizetype dot = host.indexOf(QLatin1Char('.'));
        return dot < 0 ? host : host.mid(dot + 1);
    }
};

} // namespace quillmere::providers::typesafe
