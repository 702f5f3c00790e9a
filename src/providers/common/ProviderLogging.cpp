#include "providers/common/ProviderLogging.h"

namespace quillmere::providers {

Q_LOGGING_CATEGORY(lcProviders, "quillmere.providers")

} // namespace quillmere::providers
