// Measures the incremental log reader on one core: MB/s over a 200 MB plain JSON Lines log and
// over a zstd log of the same 200 MB (counted in decompressed bytes). Writes both files into a
// temporary folder, reads each three times (warm page cache) and prints the best run as JSON.
#include "platform/LogReader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kTargetBytes = 200u * 1000u * 1000u;
constexpr int kRuns = 3;

// Lines shaped like transcript records, of varied length (about 150 bytes to 3 KB).
std::string sampleLine(std::size_t index)
{
    std::string line =
        R"({"type":"assistant","timestamp":"2026-12-16T03:22:54.123Z","sessionId":")";
    line += std::to_string(index % 977);
    line += R"(","message":{"usage":{"input_tokens":)";
    line += std::to_string(index * 31 % 100000);
    line += R"(,"output_tokens":)";
    line += std::to_string(index * 17 % 9000);
    line += R"(},"content":")";
    // Pseudo-random words, so zstd compresses about as well as it does real transcripts.
    std::uint64_t state = index * 6364136223846793005u + 1442695040888963407u;
    const std::size_t length = (index * 7919) % 2900;
    while (line.size() < length + 160) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::size_t wordLength = 2 + (state >> 61);
        for (std::size_t i = 0; i < wordLength; ++i) {
            line += static_cast<char>('a' + (state >> (8 + 4 * i)) % 26);
        }
        line += ' ';
    }
    line += "\"}}\n";
    return line;
}

bool writeFiles(const QString& plainPath, const QString& zstdPath, std::size_t* written)
{
    QFile plain(plainPath);
    QFile packed(zstdPath);
    if (!plain.open(QIODevice::WriteOnly) || !packed.open(QIODevice::WriteOnly)) {
        return false;
    }
    ZSTD_CCtx* const context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    std::string out(ZSTD_CStreamOutSize(), '\0');
    std::string block;
    std::size_t total = 0;
    for (std::size_t index = 0; total < kTargetBytes; ++index) {
        block += sampleLine(index);
        const bool last = total + block.size() >= kTargetBytes;
        if (block.size() < (1u << 20) && !last) {
            continue;
        }
        plain.write(block.data(), static_cast<qint64>(block.size()));
        total += block.size();
        ZSTD_inBuffer in{block.data(), block.size(), 0};
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        std::size_t remaining = 0;
        do {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            remaining = ZSTD_compressStream2(context, &output, &in, mode);
            if (ZSTD_isError(remaining)) {
                ZSTD_freeCCtx(context);
                return false;
            }
            packed.write(out.data(), static_cast<qint64>(output.pos));
        } while (last ? remaining != 0 : in.pos < in.size);
        block.clear();
    }
    ZSTD_freeCCtx(context);
    *written = total;
    return true;
}

// Best throughput of kRuns reads, in MB (10^6 bytes) per second; 0 when a read fails.
double measure(const QString& path, std::size_t* lineCount)
{
    double best = 0.0;
    for (int run = 0; run < kRuns; ++run) {
        std::size_t lines = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::optional<qint64> end =
            quillmere::platform::readLogLines(path, 0, [&lines](std::string_view) { ++lines; });
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!end) {
            return 0.0;
        }
        best = std::max(best, static_cast<double>(*end) / 1e6 / elapsed.count());
        *lineCount = lines;
    }
    return best;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary folder.\n");
        return 1;
    }
    const QString plainPath = dir.filePath(QStringLiteral("bench.jsonl"));
    const QString zstdPath = dir.filePath(QStringLiteral("bench.jsonl.zst"));
    std::size_t bytes = 0;
    if (!writeFiles(plainPath, zstdPath, &bytes)) {
        std::fprintf(stderr, "Cannot write the sample logs.\n");
        return 1;
    }
    std::size_t plainLines = 0;
    std::size_t zstdLines = 0;
    const double plain = measure(plainPath, &plainLines);
    const double packed = measure(zstdPath, &zstdLines);
    std::printf("{\"bytes\":%zu,\"compressedBytes\":%lld,\"lines\":%zu,"
                "\"plainMBPerSecond\":%.1f,\"zstdMBPerSecond\":%.1f,\"zstdLines\":%zu}\n",
                bytes, static_cast<long long>(QFile(zstdPath).size()), plainLines, plain, packed,
                zstdLines);
    return plain > 0.0 && packed > 0.0 && plainLines == zstdLines ? 0 : 1;
}
