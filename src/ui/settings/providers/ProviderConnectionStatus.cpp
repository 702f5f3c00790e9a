/*
 * Turns the live state of a tool's view models into the dot and text of its header row, and its
 * plan into a badge. providerConnectionStatus() tests for a failed network first, then hands the
 * tool to the helper that fits it: Claude by counting accounts, snapshot tools by their connection
 * state, others by what their provider reports about itself. The helpers only read the models and
 * store nothing, so a caller has to ask again after a change.
 */
#include "ui/settings/providers/ProviderConnectionStatus.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AppAccount.h"
#include "core/PlanNames.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <algorithm>

namespace quillmere::ui::settings {

namespace {

using core::ToolID;
using StatusDotKind = ProviderConnectionStatus::Dot;
using MaybeStatus = std::optional<ProviderConnectionStatus>;

// The green results all come from here, so `showConnected` is obeyed in one place; the problem
// statuses ignore it.
MaybeStatus connectedStatus(bool showConnected)
{
    return showConnected ? MaybeStatus(ProviderConnectionStatus{StatusDotKind::green,
                                                                QStringLiteral("Connected")})
                         : std::nullopt;
}

MaybeStatus toolStatus(StatusDotKind dot, const QString& text)
{
    return ProviderConnectionStatus{dot, text};
}

// Callers choose how serious it looks: red for Claude, orange for a snapshot tool that needs
// setup, the default dot elsewhere.
MaybeStatus notConnectedStatus(StatusDotKind dot = StatusDotKind::secondary)
{
    return toolStatus(dot, QStringLiteral("Not connected"));
}

MaybeStatus missingToolStatus()
{
    return toolStatus(StatusDotKind::orange, kToolNotFoundStatus);
}

MaybeStatus snapshotStatus(const core::ProviderUsageViewModel& viewModel, bool showConnected)
{
    // A usable reading decides first; connectionState() only explains why there is none.
    if (viewModel.hasUsableReading()) {
        return connectedStatus(showConnected);
    }
    using Kind = core::ProviderConnectionState::Kind;
    switch (viewModel.connectionState().kind()) {
    case Kind::NoPlan:
        return toolStatus(StatusDotKind::orange, QStringLiteral("No usage data"));
    // Ok without a usable reading counts as still on the way: "Connecting…" once the tool is
    // configured, "Not connected" before that.
    case Kind::Transient:
    case Kind::Ok:
        return viewModel.isConfigured()
                   ? toolStatus(StatusDotKind::secondary, QStringLiteral("Connecting…"))
                   : notConnectedStatus();
    // The three kinds share one answer, and the descriptor picks its words: a tool that takes a
    // key asks for it, another one says "Not connected". Both are orange.
    case Kind::NeedsSetup:
    case Kind::NeedsKey:
    case Kind::InvalidKey:
        return core::toolDescriptor(viewModel.toolID()).asksForProviderKey
                   ? toolStatus(StatusDotKind::orange, QStringLiteral("Add API key"))
                   : notConnectedStatus(StatusDotKind::orange);
    }
    // Reached only by a kind that no case names; the row then shows no status.
    return std::nullopt;
}

bool hasPrimaryClaude(const app::AppViewModel& model)
{
    const QList<accounts::AppAccount>& accounts = model.accountDiscovery().claudeAccounts();
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [](const accounts::AppAccount& account) { return account.isPrimary; });
}

MaybeStatus claudeStatus(const app::AppViewModel& model, bool showConnected)
{
    const providers::claude::ClaudeUsageViewModel* claude = model.claudeVM();
    if (!claude) {
        return std::nullopt;
    }
    const bool primary = hasPrimaryClaude(model);
    const auto& extras = model.secondaryClaudeVMs();
    // The primary account is read through claudeVM() and the others through their own view models,
    // so it is added by hand, and only when discovery lists it. Example: a primary that still
    // needs setup and two extras, one with usage, give total 3 and working 1, hence "1 of 3
    // connected" in orange.
    const qsizetype total = extras.size() + (primary ? 1 : 0);
    qsizetype working = std::count_if(extras.cbegin(), extras.cend(),
                                      [](const auto* extra) { return extra->hasUsage(); });
    if (primary && !claude->isSetupNeeded()) {
        ++working;
    }
    // Inside this block total is at least 1, so "all working" and "none working" cannot both hold.
    // Without the guard, no accounts would give 0 == 0 and read as connected.
    if (total > 0) {
        if (working == total) {
            return connectedStatus(showConnected);
        }
        if (working == 0) {
            return notConnectedStatus(StatusDotKind::red);
        }
        return toolStatus(StatusDotKind::orange,
                          QStringLiteral("%1 of %2 connected").arg(working).arg(total));
    }
    // With no account listed, the main view model answers alone: no local credentials means not
    // found, otherwise its setup state decides.
    if (!claude->hasLocalClaudeCredentials()) {
        return missingToolStatus();
    }
    return claude->isSetupNeeded() ? notConnectedStatus(StatusDotKind::red)
                                   : connectedStatus(showConnected);
}

// Cursor, Copilot, Gemini and Antigravity: found on this computer, then read.
MaybeStatus localToolStatus(const core::ToolProvider& provider, bool showConnected)
{
    if (!provider.isConfigured()) {
        return missingToolStatus();
    }
    if (provider.hasUsableReading()) {
        return connectedStatus(showConnected);
    }
    // Only reached when the tool is configured but has no reading; the other tools handled here
    // say "Not connected" at this point.
    if (provider.toolID() == ToolID::Antigravity) {
        return toolStatus(StatusDotKind::secondary, QStringLiteral("Open Antigravity"));
    }
    return notConnectedStatus();
}

// An added account that lost its sign-in speaks for the whole tool, even beside a working one.
MaybeStatus cursorStatus(const app::AppViewModel& model, const core::ToolProvider& cursor,
                         bool showConnected)
{
    // Tested before the added accounts, so a Cursor that is not configured reports that even when
    // an added account needs a sign-in.
    if (!cursor.isConfigured()) {
        return missingToolStatus();
    }
    const auto& extras = model.secondaryCursorVMs();
    const bool signInNeeded =
        cursor.needsSignIn() || std::any_of(extras.cbegin(), extras.cend(),
                                            [](const auto* extra) { return extra->needsSignIn(); });
    if (signInNeeded) {
        return toolStatus(StatusDotKind::orange, QStringLiteral("Sign in needed"));
    }
    return localToolStatus(cursor, showConnected);
}

// OpenCode is configured once it is found on this computer.
MaybeStatus openCodeStatus(const core::ToolProvider& openCode, bool showConnected)
{
    if (!openCode.isConfigured()) {
        return missingToolStatus();
    }
    return openCode.hasUsableReading()
               ? connectedStatus(showConnected)
               : toolStatus(StatusDotKind::secondary, QStringLiteral("No sessions yet"));
}

} // namespace

MaybeStatus providerConnectionStatus(const app::AppViewModel& model, ToolID tool,
                                     bool showConnected)
{
    // A fetch that found no network is never shown as connected, whatever was read before.
    if (const core::ToolProvider* provider = model.provider(tool);
        provider && provider->isUnreachable()) {
        return toolStatus(StatusDotKind::orange, kOfflineStatus);
    }
    // Claude branches off before the null check below because claudeStatus() works from claudeVM()
    // and does its own.
    if (tool == ToolID::Claude) {
        return claudeStatus(model, showConnected);
    }
    core::ToolProvider* provider = model.provider(tool);
    if (!provider) {
        return std::nullopt;
    }
    // Relies on the order of the ToolID enumerators: Devin and those after it are treated as
    // snapshot tools. The tools tested further down get there only while they are declared before
    // Devin, so a new enumerator's position decides its branch.
    if (tool >= ToolID::Devin) {
        const core::ProviderUsageViewModel* viewModel = model.simpleProviderViewModel(tool);
        return viewModel ? snapshotStatus(*viewModel, showConnected) : std::nullopt;
    }
    if (tool == ToolID::Codex) {
        // Codex has a usable reading exactly while it is connected.
        return provider->hasUsableReading() ? connectedStatus(showConnected) : notConnectedStatus();
    }
    if (tool == ToolID::Cursor) {
        return cursorStatus(model, *provider, showConnected);
    }
    if (tool == ToolID::OpenCode) {
        return openCodeStatus(*provider, showConnected);
    }
    return localToolStatus(*provider, showConnected);
}

std::optional<QString> providerPlanBadge(const app::AppViewModel& model, ToolID tool)
{
    const core::ToolProvider* provider = model.provider(tool);
    // The provider's own badge wins. A missing provider and a provider without a badge both fall
    // through to the plan in the snapshot.
    if (const std::optional<QString> badge = provider ? provider->planBadge() : std::nullopt) {
        return badge;
    }
    const core::ProviderUsageViewModel* viewModel = model.simpleProviderViewModel(tool);
    if (!viewModel) {
        return std::nullopt;
    }
    // TypeSafe shows one fixed text for whatever plan it has; the plan only decides whether there
    // is a badge.
    if (tool == ToolID::TypeSafe) {
        return viewModel->snapshot().plan ? std::optional<QString>(QStringLiteral("Jev"))
                                          : std::nullopt;
    }
    return core::planBadgeText(viewModel->snapshot().plan);
}

QString providerPlanBadgeHelp(ToolID tool)
{
    return tool == ToolID::TypeSafe ? QStringLiteral("Jev and System One usage") : QString();
}

} // namespace quillmere::ui::settings
