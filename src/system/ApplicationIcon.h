#pragma once

#include <QIcon>

namespace quillmere::system {

// The application's icon (resources/icons/quillmere.svg, which both programs carry), that every
// window of both programs shows in its title bar and the task bar. Main thread.
QIcon applicationIcon();

} // namespace quillmere::system
