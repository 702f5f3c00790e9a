/*
 * Defines the lcCore logging category, whose messages carry the name quillmere.core.
 */
#include "core/CoreLogging.h"

Q_LOGGING_CATEGORY(lcCore, "quillmere.core")
