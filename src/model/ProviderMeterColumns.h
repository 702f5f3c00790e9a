#pragma once

#include "core/MenuBarColumnsProvider.h"

#include <QList>
#include <QString>

namespace quillmere::core {
class MenuBarColumnState;
class ProviderUsageViewModel;
} // namespace quillmere::core

namespace quillmere::ui::menubar {

// A menu-bar column of a snapshot tool: the id of one of its meters. Every text is one.
struct MeterColumn {
    QString rawValue;

    bool operator==(const MeterColumn&) const = default;
};

// Gives a snapshot tool's generic view model the menu-bar column interface: its menu-bar meter
// is the left column, the other meters it offers are the right-column choices. Holds references
// only: `viewModel` and `columnState` belong to the application model and outlive this object.
// Main thread.
class ProviderMeterColumns final : public core::MenuBarColumnsProvider {
public:
    ProviderMeterColumns(const core::ProviderUsageViewModel& viewModel,
                         core::MenuBarColumnState& columnState);

    core::MenuBarColumnState& columnState() const override { return m_columnState; }
    // The menu-bar meter's id; empty while the tool has none.
    QString leftColumn() const override;
    bool isColumn(const QString& raw) const override;
    bool isRightColumnRedundant(const QString& column) const override;
    QStringList availableColumns() const override;
    std::optional<core::MenuBarSegment> columnReadout(const QString& column) const override;

    // The meters offered, in the view model's order; none for TypeSafe.
    QList<MeterColumn> options() const;
    // Whether `column` is the meter the tool already shows.
    bool isCurrent(const MeterColumn& column) const;
    // The column the settings propose beside `current` when asked for two: a long window first,
    // then, unless `current` is a short window, a short one; `current` itself when no offered
    // meter qualifies. It is the only proposal: no short-windows-first suggestion is kept, as the
    // settings are the one place that proposes a second column.
    MeterColumn alternateColumn(const MeterColumn& current) const;

private:
    const core::ProviderUsageViewModel& m_viewModel;
    core::MenuBarColumnState& m_columnState;
};

} // namespace quillmere::ui::menubar
