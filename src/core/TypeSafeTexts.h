#pragma once

#include <QString>

namespace quillmere::providers::typesafe {

// Compact money for the menu bar: "—" when not finite, "<$0.01", "$4.20", "$1.5K", "$12K".
QString compactSpendText(double dollars);
// Compact count: "—" when not finite, "950", "1.5K", "12K", "3.2M".
QString compactCountText(double count);

} // namespace quillmere::providers::typesafe
