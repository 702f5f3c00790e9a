// The floor under the Claude transcript parse: one thread that reads every transcript under a
// folder with simdjson's on-demand parser and sums the four token counters of each line's usage
// per day (the date part of its timestamp), nothing else: a file as one stream of documents, or
// line by line when a line is no JSON document (cut short, a stray word). Prints the bytes, the
// CPU time and MB per CPU-second as JSON, and a checksum of the sums so the work cannot be left
// out.
//
//     usage_floor_bench DIR

#include "BenchUsage.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace {

struct Sums {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cacheCreation = 0;
    std::uint64_t cacheRead = 0;
};

std::uint64_t counter(simdjson::ondemand::object& usage, std::string_view key)
{
    std::uint64_t value = 0;
    return usage.find_field_unordered(key).get_uint64().get(value) == simdjson::SUCCESS ? value : 0;
}

using DaySums = std::map<std::string, Sums, std::less<>>;

// Adds one line's usage to `days`: its timestamp's date and its message's four counters.
template <typename Document>
void addLine(Document&& document, DaySums& days)
{
    simdjson::ondemand::object line;
    if (document.get_object().get(line) != simdjson::SUCCESS) {
        return;
    }
    std::string_view stamp;
    if (line.find_field_unordered("timestamp").get_string().get(stamp) != simdjson::SUCCESS ||
        stamp.size() < 10) {
        return;
    }
    const std::string_view day = stamp.substr(0, 10);
    simdjson::ondemand::object usage;
    if (line.find_field_unordered("message").find_field_unordered("usage").get_object().get(
            usage) != simdjson::SUCCESS) {
        return;
    }
    auto found = days.find(day);
    if (found == days.end()) {
        found = days.emplace(std::string(day), Sums{}).first;
    }
    found->second.input += counter(usage, "input_tokens");
    found->second.cacheCreation += counter(usage, "cache_creation_input_tokens");
    found->second.cacheRead += counter(usage, "cache_read_input_tokens");
    found->second.output += counter(usage, "output_tokens");
}

// Whether every line of `text` starts with "{" and ends with "}": simdjson's stream of documents
// runs past the end of one that is cut short, which a line that is no object may be.
bool looksLikeObjects(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && (line.front() != '{' || line.back() != '}')) {
            return false;
        }
    }
    return true;
}

// The lines of `text` as one stream of documents, the way the floor reads most files; false
// when a line is not one JSON document (a line cut short, a word that is no JSON), which stops
// the stream: the caller then reads the file line by line.
bool addStream(simdjson::ondemand::parser& parser, const simdjson::padded_string& text,
               DaySums& days, std::uint64_t& lines)
{
    if (!looksLikeObjects(std::string_view(text.data(), text.size()))) {
        return false;
    }
    // One batch holds the longest line: a file's size, a few megabytes at least.
    constexpr std::size_t kBatch = std::size_t{1} << 22;
    simdjson::ondemand::document_stream stream;
    if (parser.iterate_many(text, std::max(kBatch, text.size())).get(stream) != simdjson::SUCCESS) {
        return false;
    }
    for (auto document : stream) {
        if (document.error() != simdjson::SUCCESS) {
            return false;
        }
        ++lines;
        addLine(document, days);
    }
    return stream.truncated_bytes() == 0;
}

// The same, a line at a time, each line a document of its own.
void addLines(simdjson::ondemand::parser& parser, const simdjson::padded_string& text,
              DaySums& days, std::uint64_t& lines)
{
    std::string_view rest(text.data(), text.size());
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.empty()) {
            continue;
        }
        ++lines;
        const simdjson::padded_string padded(line);
        simdjson::ondemand::document document;
        if (parser.iterate(padded).get(document) == simdjson::SUCCESS) {
            addLine(document, days);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: usage_floor_bench DIR\n");
        return 2;
    }
    const double cpuStart = benchCpuSeconds();
    DaySums days;
    simdjson::ondemand::parser parser;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file() || entry.path().extension() != ".jsonl") {
            continue;
        }
        simdjson::padded_string text;
        if (simdjson::padded_string::load(entry.path().string()).get(text) != simdjson::SUCCESS) {
            continue;
        }
        bytes += text.size();
        // A file with a line that is no JSON document is read again, a line at a time.
        DaySums fileDays;
        std::uint64_t fileLines = 0;
        if (!addStream(parser, text, fileDays, fileLines)) {
            fileDays.clear();
            fileLines = 0;
            addLines(parser, text, fileDays, fileLines);
        }
        lines += fileLines;
        for (const auto& [day, sums] : fileDays) {
            Sums& into = days[day];
            into.input += sums.input;
            into.output += sums.output;
            into.cacheCreation += sums.cacheCreation;
            into.cacheRead += sums.cacheRead;
        }
    }
    const double cpuSeconds = benchCpuSeconds() - cpuStart;
    std::uint64_t checksum = 0;
    for (const auto& [day, sums] : days) {
        checksum += sums.input + sums.output + sums.cacheCreation + sums.cacheRead;
    }
    std::printf("{\"bytes\":%llu,\"lines\":%llu,\"days\":%zu,\"cpuSeconds\":%.3f,"
                "\"mbPerCpuSecond\":%.1f,\"checksum\":%llu}\n",
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(lines),
                days.size(), cpuSeconds,
                cpuSeconds > 0 ? static_cast<double>(bytes) / 1e6 / cpuSeconds : 0.0,
                static_cast<unsigned long long>(checksum));
    return 0;
}
