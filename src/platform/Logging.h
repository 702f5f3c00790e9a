#pragma once

#include <QLoggingCategory>

namespace quillmere::platform {

// "quillmere.power": the power budget and the child-process guard.
Q_DECLARE_LOGGING_CATEGORY(lcPower)

} // namespace quillmere::platform
