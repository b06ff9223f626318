// Prints what the builder's libraries make of each input file, as sizes and
// hashes, so that the Linux and the Windows builds can be compared
// (library_output_test.sh): a Windows builder must write the packages the
// Linux one writes. Per file: divsufsort's suffix array, the encoder's
// deflate at its default level (libdeflate) and its highest (zopfli),
// libdeflate at level 3, and packages with an
// LZMA and a deflate payload from the writer. Then log() over the integers
// zopfli takes it of; on Windows, also which of glibc's builds of it ran and
// the plain SSE2 one's results (the test compares those with glibc's own,
// chosen with GLIBC_TUNABLES).
//   library_output [FILE...]
#include <divsufsort.h>
#include <libdeflate.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "builder/encoder/deflate_backends.h"
#include "builder/writing/package_writer.h"
#ifdef _WIN32
#include "glibc_log.h"
#endif

namespace {

// FNV-1a: enough to tell two outputs apart.
uint64_t Hash(std::span<const uint8_t> bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

void Print(size_t file, const char* what, std::span<const uint8_t> bytes)
{
    std::printf("%zu %s %zu %016llx\n", file, what, bytes.size(), static_cast<unsigned long long>(Hash(bytes)));
}

std::vector<uint8_t> Suffixes(std::span<const uint8_t> data)
{
    std::vector<saidx_t> index(data.size());
    if (divsufsort(data.data(), index.data(), static_cast<saidx_t>(data.size())) != 0) std::exit(2);
    std::vector<uint8_t> bytes;
    for (saidx_t at : index) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(at >> shift));
    }
    return bytes;
}

std::vector<uint8_t> Libdeflate(std::span<const uint8_t> data, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) std::exit(2);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
    out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// As the encoder compresses: the default level is libdeflate's 12, the
// highest zopfli.
std::vector<uint8_t> Deflated(std::span<const uint8_t> data, CompressionLevel level)
{
    std::vector<uint8_t> out;
    if (!RawDeflate(data, level, out)) std::exit(2);
    return out;
}

std::vector<uint8_t> Package(std::span<const uint8_t> data, bool lzma)
{
    PackageParts parts;
    parts.Compressed = !lzma;
    parts.Lzma = lzma;
    parts.FolderData = data;
    std::vector<uint8_t> out;
    if (!BuildPackage(parts, out)) std::exit(2);
    return out;
}

// Zopfli takes logarithms of symbol counts and their sums, which stay
// below 2^22 for its blocks of 1 MB.
template <typename Log>
std::vector<uint8_t> Logarithms(Log log)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(8u << 22);
    for (uint32_t i = 1; i <= (1u << 22); ++i) {
        const double value = log(static_cast<double>(i));
        const auto* raw = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof value);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(argv[i], data)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const size_t file = static_cast<size_t>(i);
        Print(file, "divsufsort", Suffixes(data));
        Print(file, "deflate-default", Deflated(data, CompressionLevel::Default));
        Print(file, "libdeflate3", Libdeflate(data, 3));
        Print(file, "deflate-max", Deflated(data, CompressionLevel::Max));
        Print(file, "package-lzma", Package(data, true));
        Print(file, "package-deflate", Package(data, false));
    }
#ifdef _WIN32
    Print(0, "log", Logarithms(qrv_glibc_log));
    Print(0, "log-sse2", Logarithms(qrv_glibc_log_sse2));
    std::printf("0 log-build %s\n", qrv_glibc_log_pick());
#else
    Print(0, "log", Logarithms([](double x) { return std::log(x); }));
#endif
    return 0;
}
