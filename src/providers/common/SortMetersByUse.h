#pragma once

#include "core/ProviderMeter.h"

#include <QList>

namespace quillmere::providers {

// Larger `used` first; equal values in ascending order of `id`. A value that is not a number
// sorts last, so a damaged meter never wins the menu bar.
void sortMetersByUse(QList<core::ProviderMeter>& meters);

} // namespace quillmere::providers
