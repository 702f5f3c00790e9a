/*
 * Gives typed access to the providers of seven tools. Each accessor names a tool and the view
 * model class expected for it, and the shared template looks the provider up and casts it. Nothing
 * is cached or owned here, so each call reflects the provider the model holds at that moment.
 */
#include "model/AppViewModel.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

// The rich tools' own view models, found among the providers the model was given. The casts
// live here so that a tool's views reach its view model by name.

namespace quillmere::app {

using core::ToolID;

namespace {

// The class and the tool id are chosen separately, and the compiler does not check that they
// belong together; a mismatched pair compiles and gives nullptr.
template <typename ViewModel>
ViewModel* toolViewModel(const AppViewModel& model, ToolID tool)
{
    // Also nullptr when the model has no provider for the tool, so callers must test the result
    // before using it.
    return dynamic_cast<ViewModel*>(model.provider(tool));
}

} // namespace

providers::claude::ClaudeUsageViewModel* AppViewModel::claudeVM() const
{
    return toolViewModel<providers::claude::ClaudeUsageViewModel>(*this, ToolID::Claude);
}

providers::codex::CodexUsageViewModel* AppViewModel::codexVM() const
{
    return toolViewModel<providers::codex::CodexUsageViewModel>(*this, ToolID::Codex);
}

providers::cursor::CursorUsageViewModel* AppViewModel::cursorVM() const
{
    return toolViewModel<providers::cursor::CursorUsageViewModel>(*this, ToolID::Cursor);
}

providers::copilot::CopilotUsageViewModel* AppViewModel::copilotVM() const
{
    return toolViewModel<providers::copilot::CopilotUsageViewModel>(*this, ToolID::Copilot);
}

providers::gemini::GeminiUsageViewModel* AppViewModel::geminiVM() const
{
    return toolViewModel<providers::gemini::GeminiUsageViewModel>(*this, ToolID::Gemini);
}

providers::antigravity::AntigravityUsageViewModel* AppViewModel::antigravityVM() const
{
    return toolViewModel<providers::antigravity::AntigravityUsageViewModel>(*this,
                                                                            ToolID::Antigravity);
}

providers::opencode::OpenCodeUsageViewModel* AppViewModel::openCodeVM() const
{
    return toolViewModel<providers::opencode::OpenCodeUsageViewModel>(*this, ToolID::OpenCode);
}

} // namespace quillmere::app
