#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillmere::base {

// Text counted as its reader sees it: a character is a grapheme cluster, so an emoji, a flag or
// a letter with its accent counts once and is never cut in two. Any thread.

// The characters of `text`, in order.
QStringList characters(QStringView text);
qsizetype characterCount(QStringView text);
// The first `count` characters of `text`; all of it when it has no more.
QString leftCharacters(const QString& text, qsizetype count);

// Puts in `ends` (emptied first; anything with clear(), size() and append()) the end of each of
// the first `limit` characters of `text`, fewer when it has fewer. A boundary depends only on
// what stands before it and the character after it, so the boundaries of a start of the text
// hold for the whole text but at that start's own end: the finder reads the first `firstRead`
// units, and four times more while marks make the characters longer.
template <typename Ends>
void characterEnds(QStringView text, qsizetype limit, qsizetype firstRead, Ends& ends)
{
    for (qsizetype read = std::min(text.size(), firstRead);;
         read = std::min(text.size(), 4 * read)) {
        ends.clear();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), read);
        while (ends.size() < limit) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || (next == read && read < text.size())) {
                break;
            }
            ends.append(next);
        }
        if (ends.size() == limit || read == text.size()) {
            return;
        }
    }
}

} // namespace quillmere::base
