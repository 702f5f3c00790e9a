// Feeds arbitrary bytes to the Claude transcript line parser, one line per newline, the way
// the log reader hands them over (with padding after each line).
#include "platform/LogReader.h"
#include "providers/claude/TranscriptReader.h"

#include <QTimeZone>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Splits the input at newlines and parses each line that is not empty. The state is built anew for
// each input, so what one input leaves in it cannot reach the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using quillmere::providers::claude::TranscriptReader;
    static TranscriptReader reader;
    TranscriptReader::ReadState state{quillmere::base::Calendar(QTimeZone::utc()),
                                      quillmere::base::Instant{1'773'000'000.0},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {}};
    // The zero bytes after the input give even the last line the padding that the log reader
    // promises.
    std::vector<char> padded(size + quillmere::platform::kLogLinePadding, '\0');
    std::copy(data, data + size, padded.begin());
    std::size_t start = 0;
    // Running up to and including size closes a last line that has no newline. With "a\nbc" the
    // lines start at 0 and 2, with lengths 1 and 2.
    for (std::size_t at = 0; at <= size; ++at) {
        if (at < size && padded[at] != '\n') {
            continue;
        }
        if (at > start) {
            const std::string_view line(padded.data() + start, at - start);
            // The second argument counts the bytes from the line's start to the end of the buffer,
            // padding included, not the line's length.
            reader.parseLine(line, padded.size() - start, state);
        }
        start = at + 1;
    }
    return 0;
}
