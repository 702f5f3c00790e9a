/*
 * Builds a new QIcon from the embedded SVG on each call.
 */
#include "system/ApplicationIcon.h"

#include <QString>

namespace quillmere::system {

QIcon applicationIcon()
{
    return QIcon(QStringLiteral(":/icons/quillmere.svg"));
}

} // namespace quillmere::system
