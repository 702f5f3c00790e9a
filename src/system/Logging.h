#pragma once

#include <QLoggingCategory>

namespace quillmere::system {

Q_DECLARE_LOGGING_CATEGORY(lcSystem)

} // namespace quillmere::system
