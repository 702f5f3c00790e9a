#pragma once

#include <QString>

namespace quillmere::base {

// `amount` as "$%.*f" writes it with `digits` decimals: a dollar sign, then fixedDecimals() of
// the amount, so a tie rounds to even whatever the locale ("$%.0f" of 12.5 is "$12"). Any thread.
QString dollarText(double amount, int digits);

} // namespace quillmere::base
