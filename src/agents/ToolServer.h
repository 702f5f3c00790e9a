#pragma once

namespace quillmere::agents {

// Serves the agent tool protocol on standard input and output until the input ends. Starts no
// GUI and no service. Returns the process exit status (0).
int runToolServer();

} // namespace quillmere::agents
