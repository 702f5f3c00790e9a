#pragma once

#include "base/NumberTexts.h"

namespace quillmere::providers::codex {

// The compact token and dollar texts live with the widget contract, so that the widget host,
// which does not link the application, writes them the same way.
using widgets::formatCompactDollars;
using widgets::formatTokenCount;

} // namespace quillmere::providers::codex
