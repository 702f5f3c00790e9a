#pragma once

#include "core/MenuBarSegment.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::core {

class MenuBarColumnState;

// A countdown shown in place of a column while its limit is used up: text and optional label.
struct ColumnCountdown {
    QString text;
    std::optional<QString> label;

    bool operator==(const ColumnCountdown&) const = default;
};

// How the application core asks a tool's view model for its menu-bar columns: the main (left)
// column, the user's right column and each column's reading. Columns are named by their raw
// values, the texts MenuBarColumnState stores. Main thread only.
class MenuBarColumnsProvider {
public:
    virtual ~MenuBarColumnsProvider();

    virtual MenuBarColumnState& columnState() const = 0;
    virtual QString leftColumn() const = 0;
    // Whether `raw` names one of this tool's columns.
    virtual bool isColumn(const QString& raw) const = 0;
    // A stored choice mapped onto what the tool can show now.
    virtual QString resolvedColumn(const QString& column) const { return column; }
    // True when `column` would repeat the left one.
    virtual bool isRightColumnRedundant(const QString& column) const
    {
        return column == leftColumn();
    }
    // In the order offered.
    virtual QStringList availableColumns() const = 0;
    // nullopt when the column has nothing to show.
    virtual std::optional<MenuBarSegment> columnReadout(const QString& column) const = 0;
    virtual bool keepsRightColumnWhenMaxed() const { return false; }
    // Replaces the tool's own main segment when set.
    virtual std::optional<MenuBarSegment> leftColumnSegment() const { return std::nullopt; }
    virtual std::optional<ColumnCountdown> leftColumnCountdown() const { return std::nullopt; }
    virtual std::optional<ColumnCountdown> rightColumnCountdown() const { return std::nullopt; }

    // The previewed, else the stored right column; nullopt when off or no longer a column.
    std::optional<QString> rightColumn() const;
    // The right column to show: resolved, not repeating the left one, and still offered.
    std::optional<QString> effectiveRightColumn() const;
    std::optional<MenuBarSegment> rightColumnSegment() const;
};

} // namespace quillmere::core
