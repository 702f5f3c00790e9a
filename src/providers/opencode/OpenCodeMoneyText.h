#pragma once

#include <QString>

namespace quillmere::providers::opencode {

// A cost in US dollars as the OpenCode card and readout show it: "$0.00" at 0 or below (or not a
// number), "<$0.01" below a cent, else two decimals with no thousands separator ("$3.25"). Any
// thread.
QString openCodeMoneyText(double dollars);

} // namespace quillmere::providers::opencode
