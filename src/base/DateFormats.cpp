#include "base/DateFormats.h"

#include <QList>
#include <QLocale>

namespace quillmere::base {
namespace {

// One piece of a date pattern: a run of one field letter, a quoted text, or one other character.
struct PatternPiece {
    QString text;
    QChar field; // the letter of a field; null for text
};

bool isFieldLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// What joins a weekday to the date: blanks and commas (Latin, Arabic and ideographic).
bool isJoiner(const PatternPiece& piece)
{
    if (!piece.field.isNull() || piece.text.size() != 1) {
        return false;
    }
    const QChar c = piece.text.front();
    return c.isSpace() || c == u',' || c == QChar(0x060C) || c == QChar(0x3001) ||
           c == QChar(0xFF0C);
}

QList<PatternPiece> patternPieces(const QString& pattern)
{
    QList<PatternPiece> pieces;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Up to the closing quote; two quotes inside stand for one.
            while (end < pattern.size()) {
                if (pattern.at(end) == u'\'' &&
                    (end + 1 >= pattern.size() || pattern.at(end + 1) != u'\'')) {
                    ++end;
                    break;
                }
                end += pattern.at(end) == u'\'' ? 2 : 1;
            }
            pieces.append({pattern.mid(i, end - i), QChar()});
        } else if (isFieldLetter(c)) {
            while (end < pattern.size() && pattern.at(end) == c) {
                ++end;
            }
            pieces.append({pattern.mid(i, end - i), c});
        } else {
            pieces.append({QString(c), QChar()});
        }
        i = end;
    }
    return pieces;
}

} // namespace

QString abbreviatedDatePattern(const QString& longPattern)
{
    QList<PatternPiece> pieces = patternPieces(longPattern);
    for (qsizetype i = 0; i < pieces.size();) {
        if (pieces[i].field != u'd' || pieces[i].text.size() < 3) {
            ++i;
            continue;
        }
        pieces.removeAt(i);
        if (i < pieces.size()) {
            while (i < pieces.size() && isJoiner(pieces[i])) {
                pieces.removeAt(i);
            }
        } else {
            while (i > 0 && isJoiner(pieces[i - 1])) {
                pieces.removeAt(--i);
            }
        }
    }
    QString pattern;
    for (const PatternPiece& piece : pieces) {
        pattern +=
            piece.field == u'M' && piece.text.size() > 3 ? QStringLiteral("MMM") : piece.text;
    }
    return pattern.trimmed();
}

QString abbreviatedDateFormat(const QLocale& locale)
{
    return abbreviatedDatePattern(locale.dateFormat(QLocale::LongFormat));
}

} // namespace quillmere::base
