#pragma once

#include <QMap>
#include <QString>

namespace quillmere::providers::claude {
class ClaudeTokenSyncService;
}

namespace quillmere::widgets::publisher {

struct PublishContext;

// This computer's record keys ("claude", "claude:<folder>") mapped to account keys that are
// the same on every computer, as the token sync knows them; folder-based "dir:" keys are never
// given. Folders whose key is not known yet are handed to `tokenSync` to resolve, so they
// appear on a later call. The primary folder is the Claude view model's own. Main thread.
QMap<QString, QString> accountKeys(const PublishContext& context,
                                   providers::claude::ClaudeTokenSyncService& tokenSync);

} // namespace quillmere::widgets::publisher
