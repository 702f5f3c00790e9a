#include "base/FixedDecimals.h"

#include <array>
#include <charconv>

namespace quillmere::base {

QString fixedDecimals(double value, int digits)
{
    // to_chars writes what "%.*f" writes in the C locale: the process's number locale, which Qt
    // takes from the environment, must not turn "12.50" into "12,50". 512 characters hold the
    // largest double with the 20 decimals callers ask for at most.
    std::array<char, 512> buffer{};
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                       value, std::chars_format::fixed, digits);
    if (written.ec != std::errc()) {
        return {};
    }
    return QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

} // namespace quillmere::base
