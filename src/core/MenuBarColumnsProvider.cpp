/*
 * Narrows the user's right-column choice down to a segment the menu bar can draw. rightColumn()
 * drops "off" and unknown names, effectiveRightColumn() resolves and filters the rest, and
 * rightColumnSegment() fetches the reading; nullopt at one stage ends the chain.
 */
#include "core/MenuBarColumnsProvider.h"

#include "core/MenuBarColumnState.h"

namespace quillmere::core {

MenuBarColumnsProvider::~MenuBarColumnsProvider() = default;

std::optional<QString> MenuBarColumnsProvider::rightColumn() const
{
    const MenuBarColumnState& state = columnState();
    const QString& raw = state.preview().value_or(state.rightRaw());
    if (raw == MenuBarColumnState::kOff || !isColumn(raw)) {
        return std::nullopt;
    }
    return raw;
}

std::optional<QString> MenuBarColumnsProvider::effectiveRightColumn() const
{
    const std::optional<QString> right = rightColumn();
    if (!right) {
        return std::nullopt;
    }
    // Resolved before the checks, because a choice that differs from the left column may map onto
    // it.
    const QString resolved = resolvedColumn(*right);
    if (isRightColumnRedundant(resolved) || !availableColumns().contains(resolved)) {
        return std::nullopt;
    }
    return resolved;
}

std::optional<MenuBarSegment> MenuBarColumnsProvider::rightColumnSegment() const
{
    const std::optional<QString> right = effectiveRightColumn();
    return right ? columnReadout(*right) : std::nullopt;
}

} // namespace quillmere::core
