#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::core {

// The watched tools, one line each of core/ToolList.def, whose order is the default tool order
// of the whole program; the raw value (toRaw) is how a tool is stored in preferences, file names,
// JSON and URLs. Each tool's facts are its ToolDescriptor.
enum class ToolID {
#define QUILLMERE_TOOL(tool, folder) tool,
#include "core/ToolList.def"
#undef QUILLMERE_TOOL
};

QString toRaw(ToolID tool);
// Exact, case-sensitive match against the raw values; any other text gives nullopt.
std::optional<ToolID> toolIDFromRaw(QStringView raw);

QString displayName(ToolID tool);
// Three upper-case letters, shown as the tool's label in the menu bar.
QString shortCode(ToolID tool);
// sRGB, opaque.
QColor accentColor(ToolID tool);

// Every tool in declaration order.
const QList<ToolID>& allToolIDs();
// The tools this build supports, in declaration order (all of them).
const QList<ToolID>& supportedToolIDs();
const QSet<ToolID>& supportedToolSet();
// Tools a first launch leaves off, and that a newer version does not switch on by itself.
const QSet<ToolID>& optInToolSet();

} // namespace quillmere::core
