/*
 * Turns column choices into writes to two places: the left readout goes through the tool's
 * m_storeLeft function, the right one into the column state. The four factories supply the
 * tool-specific functions and flags, while the shared methods hold the rules for swapping,
 * remembering and suggesting. Choices are compared after resolvedColumn, because a raw value may
 * stand for another readout under the tool's plan. Where the two sides trade places, both are read
 * before either is written, or the value still to be moved would be lost.
 */
#include "ui/settings/MenuBarReadouts.h"

#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ProviderUsageViewModel.h"
#include "model/ProviderMeterColumns.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"

#include <utility>

namespace quillmere::ui::settings {

MenuBarReadouts::MenuBarReadouts(core::MenuBarColumnsProvider& columns,
                                 base::Preferences& preferences,
                                 std::function<void(const QString&)> storeLeft,
                                 std::function<std::optional<QString>(const QString&)> fallback,
                                 bool suggestsResolved, bool suggestsOnlyOffered)
    : m_columns(columns)
    , m_preferences(preferences)
    , m_storeLeft(std::move(storeLeft))
    , m_fallback(std::move(fallback))
    , m_suggestsResolved(suggestsResolved)
    , m_suggestsOnlyOffered(suggestsOnlyOffered)
{
}

MenuBarReadouts MenuBarReadouts::claude(providers::claude::ClaudeUsageViewModel& viewModel,
                                        base::Preferences& preferences)
{
    providers::claude::ClaudeUsageViewModel* model = &viewModel;
    // The lambdas capture a pointer, so copies of the returned value keep acting on the same view
    // model. The fallback ignores the left readout passed in and asks the model for its effective
    // one. The final true sets suggestsOnlyOffered.
    return MenuBarReadouts(
        viewModel, preferences, [model](const QString& raw) { model->setMenuBarLeftRaw(raw); },
        [model](const QString& /*left*/) -> std::optional<QString> {
            return providers::claude::toRaw(
                model->suggestedRightColumn(model->effectiveLeftColumn()));
        },
        false, true);
}

MenuBarReadouts MenuBarReadouts::codex(providers::codex::CodexUsageViewModel& viewModel,
                                       base::Preferences& preferences)
{
    providers::codex::CodexUsageViewModel* model = &viewModel;
    return MenuBarReadouts(
        viewModel, preferences,
        [model](const QString& raw) {
            // A raw value that names no display mode is dropped, and the left readout stays as it
            // was.
            if (const auto mode = providers::codex::codexDisplayModeFromRaw(raw)) {
                model->setDisplayMode(*mode);
            }
        },
        [model](const QString& /*left*/) -> std::optional<QString> {
            const providers::codex::CodexDisplayMode partner =
                model->defaultRightColumn(model->effectiveDisplayMode());
            // The partner is resolved before it is returned, in line with the true below, which
            // makes remembered readouts resolved as well.
            return providers::codex::toRaw(model->resolvedColumn(partner));
        },
        true);
}

MenuBarReadouts MenuBarReadouts::cursor(providers::cursor::CursorUsageViewModel& viewModel,
                                        base::Preferences& preferences)
{
    using providers::cursor::CursorDisplayMode;
    providers::cursor::CursorUsageViewModel* model = &viewModel;
    return MenuBarReadouts(
        viewModel, preferences,
        [model](const QString& raw) {
            if (const auto mode = providers::cursor::cursorDisplayModeFromRaw(raw)) {
                model->setDisplayMode(*mode);
            }
        },
        [model](const QString& left) -> std::optional<QString> {
            const std::optional<CursorDisplayMode> mode =
                providers::cursor::cursorDisplayModeFromRaw(left);
            // An unparsable left readout leaves `mode` empty, which equals neither share, so it
            // takes the comparison below like a spending readout. With 40 for the API share and 25
            // for Auto the API share is suggested; a tie also gives the API share.
            if (mode == CursorDisplayMode::apiPercent) {
                return providers::cursor::toRaw(CursorDisplayMode::autoPercent);
            }
            if (mode == CursorDisplayMode::autoPercent) {
                return providers::cursor::toRaw(CursorDisplayMode::apiPercent);
            }
            const providers::cursor::CursorPlanUsage& plan = model->usageSummary().planUsage;
            // A NaN share compares false, so the Auto share wins then.
            return providers::cursor::toRaw(plan.apiPercentUsed >= plan.autoPercentUsed
                                                ? CursorDisplayMode::apiPercent
                                                : CursorDisplayMode::autoPercent);
        });
}

MenuBarReadouts MenuBarReadouts::snapshot(menubar::ProviderMeterColumns& columns,
                                          core::ProviderUsageViewModel& viewModel,
                                          base::Preferences& preferences)
{
    core::ProviderUsageViewModel* model = &viewModel;
    menubar::ProviderMeterColumns* meters = &columns;
    return MenuBarReadouts(
        columns, preferences, [model](const QString& id) { model->selectMenuBarMeter(id); },
        [meters](const QString& left) -> std::optional<QString> {
            return meters->alternateColumn(menubar::MeterColumn{left}).rawValue;
        });
}

bool MenuBarReadouts::hasTwoColumns() const
{
    return m_columns.effectiveRightColumn().has_value();
}

void MenuBarReadouts::setMenuBarLeftColumn(const QString& readout)
{
    const QString old = m_columns.leftColumn();
    const std::optional<QString> right = m_columns.effectiveRightColumn();
    m_storeLeft(readout);
    // With left A and right B, choosing B stores B on the left and then moves A to the right. The
    // last test skips the move when both sides already showed the same readout, as there is
    // nothing different to move.
    if (right && m_columns.resolvedColumn(readout) == *right && *right != old) {
        setMenuBarRightColumn(old);
    }
}

void MenuBarReadouts::setMenuBarRightColumn(const QString& readout)
{
    if (readout == core::MenuBarColumnState::kOff || !m_columns.isColumn(readout)) {
        return;
    }
    const std::optional<QString> right = m_columns.effectiveRightColumn();
    const QString resolved = m_columns.resolvedColumn(readout);
    if (right && resolved == *right) {
        return;
    }
    // With left A and right B, choosing A first puts B on the left, then A on the right. With one
    // column in effect there is nothing to trade, so the left readout is left alone.
    if (right && resolved == m_columns.leftColumn()) {
        m_storeLeft(*right);
    }
    m_preferences.setString(m_columns.columnState().rememberedKey(), readout);
    m_columns.columnState().setRightRaw(readout);
}

void MenuBarReadouts::setMenuBarColumnCount(bool two)
{
    core::MenuBarColumnState& state = m_columns.columnState();
    if (!two) {
        if (state.rightRaw() == core::MenuBarColumnState::kOff) {
            return;
        }
        // Remember first, since the next line overwrites the value. The early return above keeps
        // "off" from replacing the remembered readout when one column is chosen twice.
        m_preferences.setString(state.rememberedKey(), state.rightRaw());
        state.setRightRaw(core::MenuBarColumnState::kOff);
        return;
    }
    if (hasTwoColumns()) {
        return;
    }
    // Without a suggestion nothing is written and the tool stays at one column.
    if (const std::optional<QString> suggested = suggestedMenuBarRightColumn()) {
        state.setRightRaw(*suggested);
    }
}

void MenuBarReadouts::swapMenuBarColumns()
{
    const std::optional<QString> right = m_columns.effectiveRightColumn();
    if (!right) {
        return;
    }
    const QString old = m_columns.leftColumn();
    // Both readouts are already held in locals, so the order of these writes loses nothing. The
    // remembered key is not touched by a swap.
    m_storeLeft(*right);
    m_columns.columnState().setRightRaw(old);
}

bool MenuBarReadouts::qualifies(const QString& readout) const
{
    const QString resolved = m_columns.resolvedColumn(readout);
    const QStringList offered = m_columns.availableColumns();
    // Suppose the plan reads X as Y and offers only Y: with the flag X is rejected here, without
    // it X passes as long as Y meets the conditions below.
    if (m_suggestsOnlyOffered && !offered.contains(readout)) {
        return false;
    }
    return resolved != m_columns.leftColumn() && !m_columns.isRightColumnRedundant(resolved) &&
           offered.contains(resolved);
}

std::optional<QString> MenuBarReadouts::suggestedMenuBarRightColumn() const
{
    const std::optional<QString> remembered =
        m_preferences.string(m_columns.columnState().rememberedKey());
    // Each source is tried only if the one before fails: remembered, usual partner, then the
    // offered columns in their order. A remembered value may no longer be a known column or may
    // now match the left one, so it is checked again on each call.
    if (remembered && *remembered != core::MenuBarColumnState::kOff &&
        m_columns.isColumn(*remembered) && qualifies(*remembered)) {
        return m_suggestsResolved ? m_columns.resolvedColumn(*remembered) : *remembered;
    }
    const QString left = m_columns.leftColumn();
    if (const std::optional<QString> fallback = m_fallback(left);
        fallback && m_columns.isColumn(*fallback) && qualifies(*fallback)) {
        return *fallback;
    }
    for (const QString& offered : m_columns.availableColumns()) {
        if (qualifies(offered)) {
            return offered;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::ui::settings
