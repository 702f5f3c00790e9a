#include "system/Logging.h"

namespace quillmere::system {

Q_LOGGING_CATEGORY(lcSystem, "quillmere.system")

} // namespace quillmere::system
