#pragma once

#include <QString>
#include <QtGlobal>

namespace quillmere::providers::codex {

// "1.2k", "3.4M", "5.6B", "7.8T" from a thousand upwards; the plain integer below (negative
// counts too).
QString formatTokenCount(qint64 tokens);
// "<$0.01" for a positive amount under a cent, "$1.2k" and "$3.4M" for large ones, otherwise
// two decimals ("$0.00" for zero and negative amounts).
QString formatCompactDollars(double dollars);

} // namespace quillmere::providers::codex
