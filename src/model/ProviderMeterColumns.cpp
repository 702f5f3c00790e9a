/*
 * Presents a tool's meters as menu-bar columns by using each meter id as the column's raw value.
 * Every answer is read from the view model at the time of the call and nothing is cached here, so
 * it follows the meters as they change. options() feeds both the list of available columns and the
 * proposal for a second one, while leftColumn() decides which column counts as already shown.
 */
#include "model/ProviderMeterColumns.h"

#include "core/MenuBarColumnRawValues.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"

#include <QStringList>

namespace quillmere::ui::menubar {

namespace {

// The order is the preference order in alternateColumn(), so moving an entry changes which meter
// is proposed first.
const QStringList& shortWindows()
{
    static const QStringList windows{QStringLiteral("session"), QStringLiteral("fivehour"),
                                     QStringLiteral("daily")};
    return windows;
}

const QStringList& longWindows()
{
    static const QStringList windows{QStringLiteral("weekly"), QStringLiteral("monthly")};
    return windows;
}

} // namespace

ProviderMeterColumns::ProviderMeterColumns(const core::ProviderUsageViewModel& viewModel,
                                           core::MenuBarColumnState& columnState)
    : m_viewModel(viewModel)
    , m_columnState(columnState)
{
}

QString ProviderMeterColumns::leftColumn() const
{
    const std::optional<core::ProviderMeter> meter = m_viewModel.menuBarMeter();
    return meter ? meter->id : QString();
}

bool ProviderMeterColumns::isColumn(const QString& /*raw*/) const
{
    // A meter id is free text: whether the tool still offers it is availableColumns()'s call.
    return true;
}

bool ProviderMeterColumns::isRightColumnRedundant(const QString& column) const
{
    // A right column is redundant when it would repeat the left one.
    return isCurrent(MeterColumn{column});
}

QStringList ProviderMeterColumns::availableColumns() const
{
    return core::columnRawValues(options());
}

std::optional<core::MenuBarSegment> ProviderMeterColumns::columnReadout(const QString& column) const
{
    return m_viewModel.menuBarColumnReading(column);
}

QList<MeterColumn> ProviderMeterColumns::options() const
{
    QList<MeterColumn> columns;
    // With no options, alternateColumn() can only hand back the column it was given.
    if (m_viewModel.toolID() == core::ToolID::TypeSafe) {
        return columns;
    }
    for (const core::ProviderMeter& meter : m_viewModel.menuBarMeterChoices()) {
        columns.append(MeterColumn{meter.id});
    }
    return columns;
}

bool ProviderMeterColumns::isCurrent(const MeterColumn& column) const
{
    // While the tool has no menu-bar meter the left column is empty, so no column with a real id
    // is current.
    return column.rawValue == leftColumn();
}

MeterColumn ProviderMeterColumns::alternateColumn(const MeterColumn& current) const
{
    // For "session" the candidates are "weekly" and "monthly". For "weekly", or an id in neither
    // list, both long windows come first and the three short ones follow; the loop then skips the
    // current id itself.
    const QStringList candidates =
        shortWindows().contains(current.rawValue) ? longWindows() : longWindows() + shortWindows();
    const QList<MeterColumn> offered = options();
    for (const QString& candidate : candidates) {
        const MeterColumn column{candidate};
        if (candidate != current.rawValue && offered.contains(column)) {
            return column;
        }
    }
    // Getting the same column back means there is no proposal, so a caller has to compare the
    // result with what it passed.
    return current;
}

} // namespace quillmere::ui::menubar
