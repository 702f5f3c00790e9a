#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::ui::settings {

// The provider row being dragged in the order editor.
struct ProviderRowDragState {
    core::ToolID toolID = core::ToolID::Claude;
    int currentIndex = 0;      // in the live order of the shown providers
    double pointerOffsetY = 0; // from the row's top to the pointer when the drag began
    double currentTopY = 0;    // where the row's top is drawn, in the list's space

    bool operator==(const ProviderRowDragState&) const = default;
};

// The account row being dragged inside a provider's account section.
struct AccountRowDragState {
    QString accountID;
    core::ToolID toolID = core::ToolID::Claude;
    int currentIndex = 0;
    double pointerOffsetY = 0;
    double currentTopY = 0;

    bool operator==(const AccountRowDragState&) const = default;
};

// The order editor's metrics and the arithmetic of its two drags, in points. Plain functions.
namespace ProviderOrderLayout {

inline constexpr double kBaseRowHeight = 42;
inline constexpr double kAccountRowHeight = 34;
inline constexpr double kAccountSectionVPad = 8;
inline constexpr double kRowSpacing = 6;
inline constexpr double kShowColumnWidth = 44;
inline constexpr double kMenuBarColumnWidth = 48;
inline constexpr double kSwitchColumnGap = 8;
inline constexpr double kToggleReserveWidth = 142;
// Account rows sit 2 points apart.
inline constexpr double kAccountPitch = kAccountRowHeight + 2;

// 0 below two accounts, else 36 × n + 10.
double accountSectionHeight(int accounts);
double rowHeight(int accounts);
// The top of slot `index` for rows of `heights`: the rows before it and their gaps.
double slotTop(const QList<double>& heights, int index);
double listHeight(const QList<double>& heights);
// Where the dragged row, its top at `newTop`, belongs among the other rows: the slot whose top
// lies nearest, so a row pressed and not moved keeps its own, whatever the heights. Half-way
// between two slots counts as the later one.
int targetIndex(const QList<double>& otherHeights, double newTop);
// The dragged row's top under the pointer, kept inside the list.
double draggedTop(double pointerY, double pointerOffsetY, double listHeight, double rowHeight);
// The full order after a drag: the enabled tools' places, front to back, take the shown order;
// every other tool keeps its place.
QList<core::ToolID> orderAfterDrag(const QList<core::ToolID>& resolved,
                                   const QSet<core::ToolID>& enabled,
                                   const QList<core::ToolID>& shown);

// One move of an account drag: the new top (never in the primary account's top slot) and, when
// the row passed a neighbour's midpoint, the index it takes (one place at most per event).
struct AccountDragStep {
    double top = 0;
    std::optional<int> newIndex;
};
AccountDragStep accountDragStep(int currentIndex, int count, double pointerY,
                                double pointerOffsetY);

} // namespace ProviderOrderLayout

} // namespace quillmere::ui::settings
