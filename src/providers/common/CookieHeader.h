#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace quillmere::providers {

using CookiePairs = QList<QPair<QString, QString>>;

// The (name, value) pairs of a "Cookie" header's value, in order: parts split at ";", each cut
// at its first "=", names and values trimmed. Parts without "=" or without a name are skipped;
// nothing is decoded and duplicates stay. Pure.
CookiePairs parseCookieHeader(QStringView header);

} // namespace quillmere::providers
