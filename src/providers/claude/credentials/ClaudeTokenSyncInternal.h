#pragma once

#include "insights/ClaudeAutomation.h"

// What the ClaudeTokenSync*.cpp files of this folder share. Pure functions; safe on any thread.
namespace quillmere::providers::claude::ClaudeTokenSync {

// Adds `day` into `target`, field by field.
void addDay(insights::ClaudeAutomation::Day& target, const insights::ClaudeAutomation::Day& day);

} // namespace quillmere::providers::claude::ClaudeTokenSync
