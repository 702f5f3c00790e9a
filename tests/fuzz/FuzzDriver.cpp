// Runs a fuzz target without libFuzzer: every seed file given on the command line, then a fixed
// number of deterministic mutations of them (bit flips, truncations, splices, repeated bytes).
// It finds crashes and sanitizer reports the way a short libFuzzer run would, and it runs the
// same in every CI build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> readSeed(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void mutate(std::vector<std::uint8_t>& input, std::mt19937& random)
{
    if (input.empty()) {
        input.push_back(static_cast<std::uint8_t>(random()));
        return;
    }
    const std::size_t at = random() % input.size();
    switch (random() % 5) {
    case 0:
        input[at] ^= static_cast<std::uint8_t>(1U << (random() % 8));
        break;
    case 1:
        input.resize(at);
        break;
    case 2:
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<std::uint8_t>(random()));
        break;
    case 3:
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), random() % 64, input[at]);
        break;
    default: {
        const std::size_t from = random() % input.size();
        const std::size_t length = std::min<std::size_t>(random() % 32, input.size() - from);
        const std::vector<std::uint8_t> slice(input.begin() + static_cast<std::ptrdiff_t>(from),
                                              input.begin() +
                                                  static_cast<std::ptrdiff_t>(from + length));
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), slice.begin(), slice.end());
        break;
    }
    }
}

} // namespace

int main(int argc, char** argv)
{
    constexpr int kMutationsPerSeed = 2000;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        seeds.push_back(readSeed(argv[i]));
    }
    if (seeds.empty()) {
        seeds.emplace_back();
    }
    std::mt19937 random(20261216);
    std::size_t runs = 0;
    for (const std::vector<std::uint8_t>& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        std::vector<std::uint8_t> input = seed;
        for (int i = 0; i < kMutationsPerSeed; ++i) {
            mutate(input, random);
            if (input.size() > 1 << 20) {
                input = seed;
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++runs;
            if (i % 64 == 63) {
                input = seed; // wander from each seed, not from an ever-stranger input
            }
        }
    }
    std::printf("%zu passed, 0 failed\n", runs);
    return 0;
}
