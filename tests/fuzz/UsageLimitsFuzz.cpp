// Feeds bytes to the Claude usage reply decoder. A reply that decodes must be written to the
// cache and read back equal, so a decoded reply is re-encoded and decoded again.
#include "providers/claude/limits/UsageLimits.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using quillmere::providers::claude::UsageLimits;
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const std::optional<UsageLimits> decoded = UsageLimits::decode(bytes);
    if (!decoded) {
        return 0;
    }
    const QByteArray encoded = decoded->encode();
    const std::optional<UsageLimits> again = UsageLimits::decode(encoded);
    if (!again || !(*again == *decoded)) {
        std::fprintf(stderr, "The cached reply reads back different:\n%s\n", encoded.constData());
        std::abort();
    }
    return 0;
}
