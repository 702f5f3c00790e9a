#pragma once

#include <QString>

namespace quillmere::providers::claude {

// "Anna's MacBook Pro" → "MacBook Pro": the text after the first "'s " (or "’s ") when that
// begins within the first 24 characters and leaves something; otherwise the name unchanged.
QString shortDeviceLabel(const QString& name);

} // namespace quillmere::providers::claude
