#pragma once

#include <QList>
#include <QStringList>

namespace quillmere::core {

// A tool's typed columns as the raw values the columns interface speaks, in their order.
template <typename Column>
QStringList columnRawValues(const QList<Column>& columns)
{
    QStringList raws;
    raws.reserve(columns.size());
    for (const Column& column : columns) {
        raws.append(column.rawValue);
    }
    return raws;
}

} // namespace quillmere::core
