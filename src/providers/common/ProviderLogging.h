#pragma once

#include <QLoggingCategory>

namespace quillmere::providers {

// "quillmere.providers": the key- and session-based provider services.
Q_DECLARE_LOGGING_CATEGORY(lcProviders)

} // namespace quillmere::providers
