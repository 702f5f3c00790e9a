#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quillmere::base {

// Text counted as its reader sees it: a character is a grapheme cluster, so an emoji, a flag or
// a letter with its accent counts once and is never cut in two. Any thread.

// The characters of `text`, in order.
QStringList characters(QStringView text);
qsizetype characterCount(QStringView text);
// The first `count` characters of `text`; all of it when it has no more.
QString leftCharacters(const QString& text, qsizetype count);

} // namespace quillmere::base
