// Which accounts the phone gets cards for, under which keys.
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountFolderName.h"
#include "accounts/AppAccount.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolID.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <algorithm>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using core::ToolID;

// False for an empty list, so the main Claude or Codex account gets no cards until discovery lists
// a primary account.
bool walkHasPrimary(const QList<accounts::AppAccount>& accounts)
{
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [](const accounts::AppAccount& account) { return account.isPrimary; });
}

// Adds to the caller's map. The main account and the added ones are tested independently, so added
// accounts still get cards when the main one is missing or needs setup.
void insertClaudeExtras(const app::AppViewModel& app, const CardContext& context,
                        QMap<QString, WidgetCardExtras>& extras)
{
    const providers::claude::ClaudeUsageViewModel* claude = app.claudeVM();
    // The null test comes first because the view model is dereferenced right after it.
    if (claude && !claude->isSetupNeeded() &&
        walkHasPrimary(app.accountDiscovery().claudeAccounts())) {
        const QString key = core::toRaw(ToolID::Claude);
        // The same key goes to the map and to claudeExtras, which uses it for the top-sessions
        // cache; different keys would separate an account's cards from its cached sessions.
        extras.insert(key, claudeExtras(*claude, key, context));
    }
    for (const providers::secondary::SecondaryClaudeAccountVM* vm : app.secondaryClaudeVMs()) {
        // An error excludes the account even if it still holds limits from an earlier reading, so
        // its cards disappear from the result instead of showing old numbers.
        if (!vm->usageLimits() || vm->errorMessage()) {
            continue;
        }
        // Two folders of one name share a key; the later account's cards are kept.
        const QString key =
            QStringLiteral("claude:") + accounts::accountFolderName(vm->account().configDir);
        extras.insert(key, claudeExtras(*vm, key, context));
    }
}

} // namespace

// Builds a fresh map on each call. An account that fails its tool's test is absent from the map,
// not present with empty cards, and a disabled tool is skipped before its accounts are looked at.
QMap<QString, WidgetCardExtras> extrasByAccount(const app::AppViewModel& app,
                                                const CardContext& context)
{
    QMap<QString, WidgetCardExtras> extras;
    const QSet<ToolID>& enabled = app.enabledToolIDs();
    if (enabled.contains(ToolID::Claude)) {
        insertClaudeExtras(app, context, extras);
    }
    if (enabled.contains(ToolID::Codex)) {
        const providers::codex::CodexUsageViewModel* codex = app.codexVM();
        // Codex needs both a connection and a discovered primary account, whereas the added
        // accounts below need only the connection.
        if (codex && codex->isConnected() &&
            walkHasPrimary(app.accountDiscovery().codexAccounts())) {
            const QString key = core::toRaw(ToolID::Codex);
            extras.insert(key, codexExtras(*codex, key, context));
        }
        for (const providers::secondary::SecondaryCodexAccountVM* vm : app.secondaryCodexVMs()) {
            if (vm->isConnected()) {
                // Keys use the folder name, as for Claude, so for two folders of one name the
                // later insert replaces the earlier. No key is passed on, because these cards have
                // no top sessions to cache.
                extras.insert(QStringLiteral("codex:") +
                                  accounts::accountFolderName(vm->account().configDir),
                              secondaryCodexExtras(*vm, context));
            }
        }
    }
    if (enabled.contains(ToolID::Cursor)) {
        const providers::cursor::CursorUsageViewModel* cursor = app.cursorVM();
        // Cursor, Copilot and Gemini do not consult account discovery: a view model with a usable
        // reading is enough.
        if (cursor && cursor->hasUsableReading()) {
            extras.insert(core::toRaw(ToolID::Cursor), spendingExtras(*cursor, context));
        }
        // An added account without its own account stands for the main one: "cursor:tool:cursor".
        for (const providers::cursor::CursorUsageViewModel* vm : app.secondaryCursorVMs()) {
            // Each added account is tested on its own reading, so one without a reading does not
            // hold back the others.
            if (vm->hasUsableReading()) {
                extras.insert(QStringLiteral("cursor:") + vm->id(), spendingExtras(*vm, context));
            }
        }
    }
    if (enabled.contains(ToolID::Copilot)) {
        const providers::copilot::CopilotUsageViewModel* copilot = app.copilotVM();
        if (copilot && copilot->hasUsableReading()) {
            extras.insert(core::toRaw(ToolID::Copilot), copilotExtras(*copilot, context));
        }
    }
    if (enabled.contains(ToolID::Gemini)) {
        const providers::gemini::GeminiUsageViewModel* gemini = app.geminiVM();
        if (gemini && gemini->hasUsableReading()) {
            extras.insert(core::toRaw(ToolID::Gemini), geminiExtras(*gemini, context));
        }
    }
    // Covers the tools that share the generic view model. The tool's raw name is the whole key, so
    // each tool gets at most one entry here.
    for (const core::ToolProvider* provider : app.allProviders()) {
        const ToolID tool = provider->toolID();
        // TypeSafe never gets phone cards, whatever its reading.
        if (!enabled.contains(tool) || !provider->hasUsableReading() || tool == ToolID::TypeSafe) {
            continue;
        }
        // A provider without such a view model is passed over. Since insert replaces, a tool
        // already handled above would lose its specific cards if this lookup returned a view model
        // for it.
        if (const core::ProviderUsageViewModel* vm = app.simpleProviderViewModel(tool)) {
            extras.insert(core::toRaw(tool), providerExtras(*vm, tool, context));
        }
    }
    // QMap iterates in key order, not insertion order: "claude" comes before "claude:work", and
    // both before "codex".
    return extras;
}

} // namespace quillmere::widgets::publisher::CompanionCards
