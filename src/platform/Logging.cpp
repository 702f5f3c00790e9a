#include "platform/Logging.h"

namespace quillmere::platform {

Q_LOGGING_CATEGORY(lcPower, "quillmere.power")

} // namespace quillmere::platform
