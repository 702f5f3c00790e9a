#pragma once

#include "core/ToolID.h"

#include <QString>

#include <optional>

namespace quillmere::ui::settings::ProviderDescriptions {

// What the provider pane says a snapshot tool tracks; empty for a tool without a text.
QString description(core::ToolID tool);
// The command that signs a tool's own program in, for the terminal hint; none for the others.
std::optional<QString> signInCommand(core::ToolID tool);
// The Synthetic service's web address as its texts name it.
inline const QString kSyntheticSite = QStringLiteral("synthetic.new");

} // namespace quillmere::ui::settings::ProviderDescriptions
