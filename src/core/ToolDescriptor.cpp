#include "core/ToolDescriptor.h"

#include <array>

namespace quillmere::core {
namespace {

constexpr std::array kDescriptors{
#define QUILLMERE_TOOL(tool, folder) &tools::k##tool,
#include "core/ToolList.def"
#undef QUILLMERE_TOOL
};

} // namespace

const ToolDescriptor& toolDescriptor(ToolID tool)
{
    // The list is in declaration order, so the enumerator is its index.
    return *kDescriptors[static_cast<std::size_t>(tool)];
}

std::span<const ToolDescriptor* const> toolDescriptors()
{
    return kDescriptors;
}

} // namespace quillmere::core
