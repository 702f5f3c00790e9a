/*
 * Answers questions about a tool from its descriptor, so names, colour and flags have a single
 * source. The lists and sets are built on first use and kept for the rest of the run, so callers
 * share references to the same objects.
 */
#include "core/ToolID.h"

#include "core/ToolDescriptor.h"

namespace quillmere::core {

QString toRaw(ToolID tool)
{
    return QString::fromLatin1(toolDescriptor(tool).raw);
}

std::optional<ToolID> toolIDFromRaw(QStringView raw)
{
    for (const ToolDescriptor* descriptor : toolDescriptors()) {
        if (raw == QLatin1StringView(descriptor->raw)) {
            return descriptor->id;
        }
    }
    return std::nullopt;
}

QString displayName(ToolID tool)
{
    // Decoded as UTF-8, unlike the raw value and short code, so a display name may hold characters
    // beyond Latin-1.
    return QString::fromUtf8(toolDescriptor(tool).displayName);
}

QString shortCode(ToolID tool)
{
    return QString::fromLatin1(toolDescriptor(tool).shortCode);
}

QColor accentColor(ToolID tool)
{
    const ToolDescriptor& descriptor = toolDescriptor(tool);
    return QColor::fromRgb(descriptor.accent[0], descriptor.accent[1], descriptor.accent[2]);
}

const QList<ToolID>& allToolIDs()
{
    static const QList<ToolID> tools = [] {
        QList<ToolID> list;
        for (const ToolDescriptor* descriptor : toolDescriptors()) {
            list.append(descriptor->id);
        }
        return list;
    }();
    return tools;
}

const QSet<ToolID>& supportedToolSet()
{
    // Both calls return the same static list, so the two iterators belong to one container.
    static const QSet<ToolID> tools(allToolIDs().cbegin(), allToolIDs().cend());
    return tools;
}

const QList<ToolID>& supportedToolIDs()
{
    static const QList<ToolID> tools = [] {
        QList<ToolID> list;
        for (const ToolID tool : allToolIDs()) {
            // Filters the ordered list because iterating the set itself would lose declaration
            // order.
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
        for (const ToolDescriptor* descriptor : toolDescriptors()) {
            if (descriptor->optIn) {
                set.insert(descriptor->id);
            }
        }
        return set;
    }();
    return tools;
}

} // namespace quillmere::core
