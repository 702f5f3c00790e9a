#include "agents/ToolServer.h"

#include <unistd.h>

#include <array>

namespace quillmere::agents {

int runToolServer()
{
    std::array<char, 65536> buffer{};
    while (::read(STDIN_FILENO, buffer.data(), buffer.size()) > 0) {
    }
    return 0;
}

} // namespace quillmere::agents
