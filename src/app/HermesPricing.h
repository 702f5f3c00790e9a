#pragma once

#include "providers/hermes/HermesUsage.h"

namespace quillmere::app {

// Hermes Agent's rows priced with Claude's and Codex's own tables.
providers::hermes::HermesUsage::Pricing hermesPricing();

} // namespace quillmere::app
