/*
 * Builds the sentence that names the tools not set up at a place, matching verb to number and
 * folding long lists into a count.
 */
#include "core/ProviderVisibility.h"

namespace quillmere::core::visibility {

QString notSetUpSentence(const QStringList& names, const QString& place)
{
    const qsizetype count = names.size();
    if (count == 0) {
        return {};
    }
    const QString tail = QStringLiteral(" set up on ") + place + QLatin1Char('.');
    if (count == 1) {
        return names.first() + QStringLiteral(" isn't") + tail;
    }
    if (count <= 3) {
        return names.first(count - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               names.last() + QStringLiteral(" aren't") + tail;
    }
    // Reached with four names or more, so the counted rest is at least 2 and the plural holds.
    return names.at(0) + QStringLiteral(", ") + names.at(1) + QStringLiteral(" and ") +
           QString::number(count - 2) + QStringLiteral(" more aren't") + tail;
}

} // namespace quillmere::core::visibility
