/*
 * Sets up menu-bar columns for the tools whose descriptor asks for a right column, and builds the
 * combined reading of one account. createMeterColumns needs the providers in place, since it looks
 * each one up; meterColumns then serves the result. comboReading depends on a window source set
 * beforehand through setUsageWindowSource.
 */
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "model/AppViewModel.h"
#include "model/ComboReading.h"
#include "model/ProviderMeterColumns.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <utility>

// What the ultra-compact label asks of the model, and the snapshot tools' menu-bar columns.

namespace quillmere::app {

using core::ToolID;

void AppViewModel::createMeterColumns()
{
    for (const core::ToolDescriptor* descriptor : core::toolDescriptors()) {
        if (!descriptor->hasMenuBarRightColumn) {
            continue;
        }
        const ToolID tool = descriptor->id;
        // The model is the parent, so Qt deletes the state along with it.
        auto* state = new core::MenuBarColumnState(tool, m_preferences, this);
        m_meterColumnStates.insert(tool, state);
        for (const auto signal : {&core::MenuBarColumnState::rightRawChanged,
                                  &core::MenuBarColumnState::previewChanged}) {
            connect(state, signal, this, &AppViewModel::noteReadingChanged);
        }
        // The state exists for each such tool, but the columns only if its provider is a
        // ProviderUsageViewModel.
        if (const core::ProviderUsageViewModel* viewModel = simpleProviderViewModel(tool)) {
            m_meterColumns.insert(
                tool, std::make_shared<ui::menubar::ProviderMeterColumns>(*viewModel, *state));
        }
    }
}

core::MenuBarColumnsProvider* AppViewModel::meterColumns(ToolID tool) const
{
    // An unknown tool gives an empty shared pointer and so nullptr. Otherwise the map keeps the
    // object alive after the temporary copy is gone.
    return m_meterColumns.value(tool).get();
}

void AppViewModel::setUsageWindowSource(UsageWindowSource source)
{
    m_usageWindows = std::move(source);
}

std::optional<ui::menubar::DescribedComboReading>
AppViewModel::comboReading(ToolID tool, const std::optional<QString>& account,
                           core::MenuBarDangerLevel level, base::Instant now) const
{
    if (!m_usageWindows) {
        return std::nullopt;
    }
    const std::optional<QList<widgets::WidgetUsageWindow>> windows = m_usageWindows(tool, account);
    if (!windows) {
        return std::nullopt;
    }
    return ui::menubar::comboReadingFromWindows(*windows, comboName(tool, account), level, now);
}

} // namespace quillmere::app
