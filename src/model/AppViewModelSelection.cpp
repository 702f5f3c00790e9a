/*
 * Turns links and typed tool names into a selection, then answers questions about that selection.
 * handleURL passes the last path part to selectTool, which splits it at the first colon and has
 * accountSelection translate an account folder name into a view model id. Selected ids are read
 * per tool from m_selectedAccountID, where selectedSecondaryClaudeVM and selectedAccountTint
 * resolve them to a view model or a tag colour. columnsProvider picks the source of a tool's
 * menu-bar columns, and commitColumnPreviews walks those sources to settle their previews.
 */
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountFolderName.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "core/MenuBarColumnState.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ProviderUsageViewModel.h"
#include "model/AppViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

namespace quillmere::app {

using core::ToolID;

namespace {

// Sits in the selection map where an account id would, so code that uses the entry as an id has to
// rule this value out first.
const QString kSelectionAllClaude = QStringLiteral("__qm_all_claude__");

template <typename ViewModel>
std::optional<QString> matchingViewModel(const QList<ViewModel*>& viewModels, const QString& name)
{
    for (const ViewModel* viewModel : viewModels) {
        // The first account whose config folder has this name wins. The link carries the folder
        // name, while the selection works with the view model's id.
        if (accounts::accountFolderName(viewModel->account().configDir) == name) {
            return viewModel->id();
        }
    }
    return std::nullopt;
}

} // namespace

void AppViewModel::handleURL(const QUrl& url)
{
    if (url.scheme() != QLatin1StringView("quillmere")) {
        return;
    }
    if (url.host() == QLatin1StringView("tool")) {
        // Decoded, so "claude%3Awork" reads as "claude:work"; the text only ever names a tool
        // and is compared with account folder names, never used as a path.
        const QStringList components =
            url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Only the last path part counts, and empty parts are skipped, so "/claude/" gives
        // "claude". An empty path hands selectTool an empty string.
        selectTool(components.isEmpty() ? QString() : components.last());
    }
    // Reached for every link of this scheme, even when the host is not "tool" or the tool name is
    // unknown.
    Q_EMIT popoverRequested();
}

void AppViewModel::selectTool(const QString& path)
{
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    // Without a colon the whole text is the tool. "claude:work" gives the tool "claude" and the
    // account name "work"; later colons stay in the name.
    const std::optional<ToolID> tool = core::toolIDFromRaw(colon < 0 ? path : path.left(colon));
    if (!tool) {
        return;
    }
    setHomeSelected(false);
    setSelectedToolID(*tool);
    // A folder name that matches no account gives nullopt, the same as no name, so the tool is
    // still selected.
    setSelectedAccountID(*tool,
                         colon < 0 ? std::nullopt : accountSelection(*tool, path.mid(colon + 1)));
}

std::optional<QString> AppViewModel::accountSelection(ToolID tool, const QString& name) const
{
    switch (tool) {
    case ToolID::Claude:
        return matchingViewModel(m_secondaryClaudeVMs, name);
    case ToolID::Codex:
        return matchingViewModel(m_secondaryCodexVMs, name);
    case ToolID::Cursor:
        for (const providers::cursor::CursorUsageViewModel* viewModel : m_secondaryCursorVMs) {
            // Unlike the other two tools, a Cursor view model can be without an account, so that
            // is tested before its folder is read.
            if (viewModel->account() &&
                accounts::accountFolderName(viewModel->account()->configDir) == name) {
                return viewModel->id();
            }
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

providers::secondary::SecondaryClaudeAccountVM* AppViewModel::selectedSecondaryClaudeVM() const
{
    const auto selected = m_selectedAccountID.constFind(ToolID::Claude);
    if (selected == m_selectedAccountID.constEnd()) {
        return nullptr;
    }
    for (providers::secondary::SecondaryClaudeAccountVM* viewModel : m_secondaryClaudeVMs) {
        // An id that belongs to none of the secondary accounts, such as the all-Claude value, ends
        // in nullptr like no selection at all.
        if (viewModel->id() == *selected) {
            return viewModel;
        }
    }
    return nullptr;
}

std::optional<accounts::AccountTagColor> AppViewModel::selectedAccountTint(ToolID tool) const
{
    const QString toolKey = QStringLiteral("tool:") + core::toRaw(tool);
    if (tool != ToolID::Claude && tool != ToolID::Codex && tool != ToolID::Cursor) {
        return m_accountPreferences.tagColor(toolKey);
    }
    const auto selected = m_selectedAccountID.constFind(tool);
    // The all-Claude value names no single account, so it falls through to the primary account's
    // colour.
    if (selected != m_selectedAccountID.constEnd() && *selected != kSelectionAllClaude) {
        return m_accountPreferences.tagColor(*selected);
    }
    const accounts::AccountKind kind = tool == ToolID::Claude  ? accounts::AccountKind::Claude
                                       : tool == ToolID::Codex ? accounts::AccountKind::Codex
                                                               : accounts::AccountKind::Cursor;
    for (const accounts::AppAccount& account : m_discovery.accounts(kind)) {
        if (account.isPrimary) {
            return m_accountPreferences.tagColor(account.id);
        }
    }
    // With no primary account discovered, the colour kept for the tool as a whole is used.
    return m_accountPreferences.tagColor(toolKey);
}

core::ProviderUsageViewModel* AppViewModel::simpleProviderViewModel(ToolID tool) const
{
    // The cast yields nullptr both for a tool without a provider and for a provider of another
    // type.
    return dynamic_cast<core::ProviderUsageViewModel*>(provider(tool));
}

core::MenuBarColumnsProvider* AppViewModel::columnsProvider(ToolID tool) const
{
    // Tested before either source is asked, so Copilot has no columns here and
    // commitColumnPreviews passes it by.
    if (tool == ToolID::Copilot) {
        return nullptr;
    }
    // Columns made by createMeterColumns come before any the provider implements itself.
    if (core::MenuBarColumnsProvider* columns = meterColumns(tool)) {
        return columns;
    }
    return dynamic_cast<core::MenuBarColumnsProvider*>(provider(tool));
}

void AppViewModel::commitColumnPreviews()
{
    for (const ToolID tool : core::allToolIDs()) {
        if (core::MenuBarColumnsProvider* columns = columnsProvider(tool)) {
            columns->columnState().commitPreview();
        }
    }
}

} // namespace quillmere::app
