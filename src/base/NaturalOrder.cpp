/*
 * Walks both names with an index each, comparing digit run with digit run by value and other
 * characters one by one after case folding. The first difference decides the order.
 */
#include "base/NaturalOrder.h"

#include <QStringView>

namespace quillmere::base {

int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit()) {
                ++i;
            }
            while (j < b.size() && b[j].isDigit()) {
                ++j;
            }
            // Compare by value without overflow: leading zeros off, then length, then digits.
            QStringView digitsA = QStringView(a).mid(startA, i - startA);
            QStringView digitsB = QStringView(b).mid(startB, j - startB);
            // One digit stays, so "000" becomes "0" and equals it.
            while (digitsA.size() > 1 && digitsA.front() == QLatin1Char('0')) {
                digitsA = digitsA.mid(1);
            }
            while (digitsB.size() > 1 && digitsB.front() == QLatin1Char('0')) {
                digitsB = digitsB.mid(1);
            }
            // Without leading zeros the longer run is the larger number: "10" against "9" gives 1.
            if (digitsA.size() != digitsB.size()) {
                return digitsA.size() < digitsB.size() ? -1 : 1;
            }
            if (const int order = digitsA.compare(digitsB); order != 0) {
                return order;
            }
            // Both indexes already stand past their runs, even of unequal length, as in "a01" and
            // "a1".
            continue;
        }
        const QChar left = a[i].toCaseFolded();
        const QChar right = b[j].toCaseFolded();
        if (left != right) {
            return left < right ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // At most one name has characters left: "Mac" against "Mac 2" gives 0 - 1 = -1.
    return (i < a.size()) - (j < b.size());
}

} // namespace quillmere::base
