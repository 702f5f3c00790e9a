#pragma once

#include "ui/popover/CodexViewAccount.h"

#include <memory>

namespace quillmere::providers::codex {
class CodexUsageViewModel;
}
namespace quillmere::providers::secondary {
class SecondaryCodexAccountVM;
}

namespace quillmere::ui::popover {

// A Codex account as the Codex view reads it: the primary account's view model, or an extra
// account's. Main thread; `viewModel` must outlive the returned object (the application owns
// both, and rebuilds the view when an extra account goes).
std::unique_ptr<CodexViewAccount>
makeCodexViewAccount(providers::codex::CodexUsageViewModel& viewModel);
std::unique_ptr<CodexViewAccount>
makeCodexViewAccount(providers::secondary::SecondaryCodexAccountVM& viewModel);

} // namespace quillmere::ui::popover
