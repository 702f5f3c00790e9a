/*
 * Derives tool lists by filtering the tool order through the enabled and tray sets and the state
 * of each provider. Nothing here changes the model; the lists are built anew on each call, so they
 * follow the sets as they stand. The two order-and-visibility questions and notSetUpTools build on
 * those lists and on the per-tool record from visibility.
 */
#include "accounts/AccountDiscoveryService.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"

// The tool lists the settings and the popover read: enabled and disabled tools in order, the
// tray's tools, and which tools are not set up.

namespace quillmere::app {

using core::ToolID;
using core::ToolProvider;

QList<ToolID> AppViewModel::enabledToolsInOrder() const
{
    QList<ToolID> tools;
    for (const ToolID tool : resolvedToolOrder()) {
        if (m_enabledToolIDs.contains(tool)) {
            tools.append(tool);
        }
    }
    return tools;
}

QList<ToolID> AppViewModel::orderedDisabledTools() const
{
    QList<ToolID> tools;
    for (const ToolID tool : resolvedToolOrder()) {
        if (!m_enabledToolIDs.contains(tool)) {
            tools.append(tool);
        }
    }
    return tools;
}

QList<ToolID> AppViewModel::visibleTools() const
{
    QList<ToolID> tools;
    for (const ToolProvider* p : orderedEnabledProviders()) {
        tools.append(p->toolID());
    }
    // Falls back to Claude, so callers can rely on at least one entry.
    return tools.isEmpty() ? QList<ToolID>{ToolID::Claude} : tools;
}

QList<ToolProvider*> AppViewModel::orderedMenuBarProviders() const
{
    QList<ToolProvider*> list;
    for (const ToolID tool : m_toolOrder) {
        if (!m_enabledToolIDs.contains(tool) || !m_menuBarEnabledToolIDs.contains(tool)) {
            continue;
        }
        ToolProvider* p = provider(tool);
        // A tool without a usable reading keeps its place while it needs a reconnect.
        if (p && (p->hasUsableReading() || p->needsReconnect())) {
            list.append(p);
        }
    }
    return list;
}

bool AppViewModel::showsOrderAndVisibility() const
{
    const qsizetype enabled = enabledToolsInOrder().size();
    // One enabled tool is enough when another is switched off; with none enabled the answer is
    // false.
    return enabled >= 2 || (enabled == 1 && !orderedDisabledTools().isEmpty());
}

bool AppViewModel::offersOrderAndVisibility() const
{
    const QList<ToolID> enabled = enabledToolsInOrder();
    if (enabled.size() != 1) {
        return enabled.size() >= 2;
    }
    const ToolID only = enabled.front();
    const bool othersOff = !orderedDisabledTools().isEmpty();
    // Only Claude and Codex have their accounts counted; any other single tool counts as 0 and
    // depends on the two remaining conditions.
    const qsizetype accounts = only == ToolID::Claude  ? m_discovery.claudeAccounts().size()
                               : only == ToolID::Codex ? m_discovery.codexAccounts().size()
                                                       : 0;
    return othersOff || accounts >= 2 || orderedMenuBarProviders().isEmpty();
}

std::optional<core::visibility::Provider> AppViewModel::visibility(ToolID tool) const
{
    const ToolProvider* p = provider(tool);
    if (!p) {
        return std::nullopt;
    }
    // Extra accounts count like a usable reading, even when the tool's main provider has none.
    return core::visibility::Provider{tool, m_enabledToolIDs.contains(tool), p->isConfigured(),
                                      p->hasUsableReading() || hasExtraAccounts(tool)};
}

QList<ToolID> AppViewModel::notSetUpTools() const
{
    QList<core::visibility::Provider> kept;
    for (const ToolID tool : m_toolOrder) {
        if (m_enabledToolIDs.contains(tool)) {
            if (const auto record = visibility(tool)) {
                kept.append(*record);
            }
        }
    }
    QList<ToolID> missing;
    for (const auto& record : kept) {
        if (!record.isDetected && !record.isConnected) {
            missing.append(record.id);
        }
    }
    // If all kept tools are missing, the list is empty: 2 missing of 3 are returned, 3 of 3 are
    // not, and neither are 0 of 0.
    return missing.size() < kept.size() ? missing : QList<ToolID>();
}

} // namespace quillmere::app
