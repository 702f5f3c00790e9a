#pragma once

#include <QNetworkReply>
#include <QString>

namespace quillmere::platform {

// What every surface says while a service cannot be reached: the popover's banner and the
// tray's tool tip when a cached reading is still shown, the settings status and the update
// check otherwise.
inline const QString kOfflineCachedText =
    QStringLiteral("No internet connection. Showing cached data.");
inline const QString kOfflineText = QStringLiteral("No internet connection. Check your network");

// True for the failures that mean no service could be reached at all: the name did not
// resolve, no route, refused, timed out or the network session went away. A host that
// answered, a TLS or proxy fault and a cancelled wait are not offline. Any thread.
bool isUnreachable(QNetworkReply::NetworkError error);

// The offline sentence for a view that does or does not still show cached figures.
QString offlineText(bool showsCachedData);

// True when `message` is one of the two offline sentences above.
bool isOfflineText(const QString& message);

} // namespace quillmere::platform
