#pragma once

#include <QString>

namespace quillmere::base {

// `value` with `digits` decimals as the C formatter's "%.*f" writes it in the C locale, whatever
// the process's number locale: a tie rounds to even on the exact binary value ("%.0f" of 12.5 is
// "12", of 13.5 "14"), where QString::number rounds it away from zero. Any thread.
QString fixedDecimals(double value, int digits);

} // namespace quillmere::base
