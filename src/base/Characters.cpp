/*
 * Walks grapheme boundaries to split, count or cut text; the cut can stop early, the other two
 * scan everything.
 */
#include "base/Characters.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>

namespace quillmere::base {

QStringList characters(QStringView text)
{
    QStringList list;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        list.append(text.mid(start, end - start).toString());
        start = end;
    }
    return list;
}

qsizetype characterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

QString leftCharacters(const QString& text, qsizetype count)
{
    if (count <= 0) {
        return QString();
    }
    QVarLengthArray<qsizetype, 64> ends;
    // For 10 characters the first read is 44 units, room for one more character, as a boundary at
    // the read's own end is not trusted.
    characterEnds(text, count, 4 * (count + 1), ends);
    // Fewer ends than asked means the text ran out.
    return ends.size() < count ? text : text.left(ends.back());
}

} // namespace quillmere::base
