/*
 * Scans bytes until one falls outside printable ASCII; an empty value passes.
 */
#include "base/HeaderValue.h"

#include <algorithm>

namespace quillmere::base {

bool isSafeHeaderValue(QByteArrayView value)
{
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

} // namespace quillmere::base
