// The floor under the Claude transcript parse: one thread that reads every transcript under a
// folder with simdjson's on-demand parser and sums the four token counters of each line's usage
// per day (the date part of its timestamp), nothing else. Prints the bytes, the CPU time and MB
// per CPU-second as JSON, and a checksum of the sums so the work cannot be left out.
//
//     usage_floor_bench DIR

#include "BenchUsage.h"

#include <simdjson.h>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: usage_floor_bench DIR\n");
        return 2;
    }
    const double cpuStart = benchCpuSeconds();
    std::map<std::string, Sums, std::less<>> days;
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
        simdjson::ondemand::document_stream stream;
        if (parser.iterate_many(text, 1 << 22).get(stream) != simdjson::SUCCESS) {
            continue;
        }
        for (auto document : stream) {
            ++lines;
            simdjson::ondemand::object line;
            if (document.get_object().get(line) != simdjson::SUCCESS) {
                continue;
            }
            std::string_view stamp;
            if (line.find_field_unordered("timestamp").get_string().get(stamp) !=
                    simdjson::SUCCESS ||
                stamp.size() < 10) {
                continue;
            }
            const std::string_view day = stamp.substr(0, 10);
            simdjson::ondemand::object usage;
            if (line.find_field_unordered("message").find_field_unordered("usage").get_object().get(
                    usage) != simdjson::SUCCESS) {
                continue;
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
