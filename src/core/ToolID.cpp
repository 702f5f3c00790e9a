#include "core/ToolID.h"

#include <array>

namespace quillmere::core {
namespace {

struct ToolInfo {
    ToolID tool;
    const char* raw;
    const char* displayName;
    const char* shortCode;
    int red;
    int green;
    int blue;
    bool optIn;
};

constexpr std::array<ToolInfo, 26> kTools{{
    {ToolID::Claude, "claude", "Claude", "CLA", 217, 119, 87, false},
    {ToolID::Codex, "codex", "Codex", "CDX", 16, 163, 127, false},
    {ToolID::Cursor, "cursor", "Cursor", "CUR", 0, 178, 255, false},
    {ToolID::Copilot, "copilot", "Copilot", "COP", 110, 64, 201, false},
    {ToolID::Gemini, "gemini", "Gemini", "GEM", 66, 133, 244, true},
    {ToolID::Antigravity, "antigravity", "Antigravity", "AGY", 52, 168, 83, true},
    {ToolID::OpenCode, "opencode", "OpenCode", "OPC", 255, 138, 76, false},
    {ToolID::Devin, "devin", "Devin", "DEV", 76, 110, 245, true},
    {ToolID::Grok, "grok", "Grok", "GRK", 110, 118, 129, true},
    {ToolID::GrokBot, "grokbot", "Grok Bot", "GBT", 0, 194, 180, true},
    {ToolID::OpenRouter, "openrouter", "OpenRouter", "OPR", 100, 103, 242, true},
    {ToolID::Zai, "zai", "Z.ai", "ZAI", 47, 107, 255, true},
    {ToolID::Kimi, "kimi", "Kimi", "KMI", 108, 92, 231, true},
    {ToolID::Qwen, "qwen", "Qwen", "QWN", 97, 92, 237, true},
    {ToolID::DeepSeek, "deepseek", "DeepSeek", "DSK", 77, 107, 254, true},
    {ToolID::Synthetic, "synthetic", "Synthetic", "SYN", 91, 63, 224, true},
    {ToolID::Fireworks, "fireworks", "Fireworks", "FWK", 80, 25, 197, true},
    {ToolID::TypeSafe, "typesafe", "TypeSafe AI", "JEV", 88, 119, 232, true},
    {ToolID::CommandCode, "commandcode", "Command Code", "CMD", 236, 72, 153, true},
    {ToolID::Mistral, "mistral", "Mistral", "MIS", 250, 82, 15, true},
    {ToolID::Hyper, "hyper", "Charm Hyper", "HYP", 255, 96, 255, true},
    {ToolID::MuseCode, "musecode", "Muse Code", "MUS", 4, 103, 223, true},
    {ToolID::Venice, "venice", "Venice", "VEN", 224, 90, 45, true},
    {ToolID::Nous, "nous", "Nous Research", "NOU", 201, 154, 46, true},
    {ToolID::AnthropicAPI, "anthropicapi", "Anthropic API", "ANT", 212, 162, 127, true},
    {ToolID::OpenAIAPI, "openaiapi", "OpenAI API", "OAI", 171, 104, 255, true},
}};

// The table is in declaration order, so the enumerator is its index.
const ToolInfo& info(ToolID tool)
{
    return kTools[static_cast<std::size_t>(tool)];
}

} // namespace

QString toRaw(ToolID tool)
{
    return QString::fromLatin1(info(tool).raw);
}

std::optional<ToolID> toolIDFromRaw(QStringView raw)
{
    for (const ToolInfo& entry : kTools) {
        if (raw == QLatin1StringView(entry.raw)) {
            return entry.tool;
        }
    }
    return std::nullopt;
}

QString displayName(ToolID tool)
{
    return QString::fromLatin1(info(tool).displayName);
}

QString shortCode(ToolID tool)
{
    return QString::fromLatin1(info(tool).shortCode);
}

QColor accentColor(ToolID tool)
{
    const ToolInfo& entry = info(tool);
    return QColor::fromRgb(entry.red, entry.green, entry.blue);
}

const QList<ToolID>& allToolIDs()
{
    static const QList<ToolID> tools = [] {
        QList<ToolID> list;
        for (const ToolInfo& entry : kTools) {
            list.append(entry.tool);
        }
        return list;
    }();
    return tools;
}

const QSet<ToolID>& supportedToolSet()
{
    static const QSet<ToolID> tools(allToolIDs().cbegin(), allToolIDs().cend());
    return tools;
}

const QList<ToolID>& supportedToolIDs()
{
    static const QList<ToolID> tools = [] {
        QList<ToolID> list;
        for (const ToolID tool : allToolIDs()) {
            if (supportedToolSet().contains(tool)) {
                list.append(tool);
            }
        }
        return list;
    }();
    return tools;
}

const QSet<ToolID>& optInToolSet()
{
    static const QSet<ToolID> tools = [] {
        QSet<ToolID> set;
        for (const ToolInfo& entry : kTools) {
            if (entry.optIn) {
                set.insert(entry.tool);
            }
        }
        return set;
    }();
    return tools;
}

} // namespace quillmere::core
