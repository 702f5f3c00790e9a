#pragma once

#include <QMap>
#include <QString>

namespace quillmere::providers::claude {
class ClaudeTokenSyncService;
}

namespace quillmere::widgets::publisher {

struct PublishContext;

// This computer's record keys ("claude", "claude:<folder>", "codex", "codex:<folder>") mapped
// to account keys that are the same on every computer. Claude keys are the token sync's;
// folder-based "dir:" keys are never given, and folders whose key is not known yet are handed
// to `tokenSync` to resolve, so they appear on a later call. The primary Claude folder is the
// Claude view model's own. Codex keys are "codex:" and the account's identity digest; an
// account not signed in has none. A later account whose folder name repeats an earlier one's
// replaces it. Main thread.
QMap<QString, QString> accountKeys(const PublishContext& context,
                                   providers::claude::ClaudeTokenSyncService& tokenSync);

} // namespace quillmere::widgets::publisher
