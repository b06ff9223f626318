// zlib, libdeflate and zopfli behind one call. The slow two run on parts of
// the data in parallel; the parts' streams are then joined into one.
#include "builder/encoder/deflate_backends.h"

#include <libdeflate.h>
#include <pthread.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "builder/system/host_process.h"
#include "package/container_format.h"

namespace {

bool ZlibDeflate(std::span<const uint8_t> data, std::vector<uint8_t>& out)
{
    z_stream stream{};
    // Raw deflate, 32 KiB window: the applier's inflate settings.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, Container::DeflateWindowBits, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return false;
    }
    const size_t start = out.size();
    out.resize(start + deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data() + start;
    stream.avail_out = static_cast<uInt>(out.size() - start);
    const int status = deflate(&stream, Z_FINISH);
    out.resize(start + stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END;
}

bool LibdeflateDeflate(std::span<const uint8_t> data, std::vector<uint8_t>& out)
{
    using Closer = decltype([](libdeflate_compressor* c) { libdeflate_free_compressor(c); });
    std::unique_ptr<libdeflate_compressor, Closer> compressor(libdeflate_alloc_compressor(12));
    if (!compressor) return false;
    const size_t start = out.size();
    out.resize(start + libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    const size_t made = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data() + start,
                                                    out.size() - start);
    out.resize(start + made);
    return made != 0;
}

bool ZopfliDeflate(std::span<const uint8_t> data, std::vector<uint8_t>& out)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    // Zopfli's own advice: fewer iterations for inputs of several megabytes,
    // which otherwise take many minutes for a fraction of a percent.
    options.numiterations = data.size() > (4u << 20) ? 5 : 15;
    unsigned char* made = nullptr;
    size_t madeSize = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data.data(), data.size(), &made, &madeSize);
    if (made == nullptr && !data.empty()) return false;
    out.insert(out.end(), made, made + madeSize);
    std::free(made);
    return true;
}

// Turns a complete raw deflate stream into one that ends without its final
// block flag, on a byte boundary, so that another stream can follow it: the
// flag of the last block is cleared and an empty stored block pads to the
// next byte (the way zlib's gzjoin example joins streams). Block boundaries
// come from zlib's inflate, which stops at each one with Z_BLOCK.
bool MakeJoinable(std::vector<uint8_t>& stream)
{
    z_stream inflater{};
    if (inflateInit2(&inflater, Container::DeflateWindowBits) != Z_OK) return false;
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    uint8_t discard[1 << 15];
    int64_t lastHeaderBit = 0;  // a raw stream's first block starts at once
    int64_t endBit = -1;
    for (;;) {
        inflater.next_out = discard;
        inflater.avail_out = sizeof discard;
        const int status = inflate(&inflater, Z_BLOCK);
        const int64_t bit = static_cast<int64_t>(inflater.total_in) * 8 - (inflater.data_type & 7);
        // At a boundary (128): after the final block (64) it is the end of
        // the data; otherwise the next block's header starts there. The
        // stream's end itself is reported rounded up to a byte, so the
        // boundary after the final block is the one to take.
        if (status == Z_OK && (inflater.data_type & 128) != 0) {
            if ((inflater.data_type & 64) != 0) {
                endBit = bit;
            } else {
                lastHeaderBit = bit;
            }
        }
        if (status != Z_OK) {
            if (status != Z_STREAM_END) endBit = -1;
            break;
        }
    }
    inflateEnd(&inflater);
    if (endBit < 0) return false;
    stream[static_cast<size_t>(lastHeaderBit / 8)] &= static_cast<uint8_t>(~(1u << (lastHeaderBit % 8)));
    // An empty stored block: three zero header bits, padding to the byte,
    // then LEN 0 and NLEN 0xFFFF. Bits past the end are zero already.
    const size_t padded = static_cast<size_t>((endBit + 3 + 7) / 8);
    stream.resize(padded, 0);
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

enum class Encoder { Libdeflate, Zopfli };

struct PartJob {
    std::span<const uint8_t> Data;
    Encoder With = Encoder::Libdeflate;
    std::vector<uint8_t> Stream;
    bool Ok = false;
};

void RunJob(PartJob& job)
{
    job.Ok = job.With == Encoder::Zopfli ? ZopfliDeflate(job.Data, job.Stream) : LibdeflateDeflate(job.Data, job.Stream);
}

// Workers take the next job until none is left.
struct JobQueue {
    std::vector<PartJob>* Jobs = nullptr;
    size_t Next = 0;  // taken with an atomic add
};

void* Worker(void* argument)
{
    auto* queue = static_cast<JobQueue*>(argument);
    for (;;) {
        const size_t index = __atomic_fetch_add(&queue->Next, 1, __ATOMIC_RELAXED);
        if (index >= queue->Jobs->size()) return nullptr;
        RunJob((*queue->Jobs)[index]);
    }
}

// Parts of at least this size are worth a thread; a dense stretch shorter
// than the other limit is not worth a stream of its own (a new stream costs
// its Huffman tables again) and goes with its bulk neighbour.
constexpr size_t MinPartSize = 1 << 20;
constexpr size_t MinDenseSize = 16 << 10;
// At most as many parts as the workers ParallelDeflate starts at most.
constexpr size_t MaxParts = 8;
// Zopfli takes about a second per 100 KB: dense stretches beyond this go to
// libdeflate even at the default level.
constexpr size_t MaxZopfliDense = 1 << 20;

std::vector<PartJob> PlanJobs(std::span<const uint8_t> data, const std::vector<DeflateSegment>& segments,
                              CompressionLevel level)
{
    // Dense stretches too short to stand alone become bulk.
    std::vector<DeflateSegment> merged;
    for (DeflateSegment segment : segments) {
        if (!segment.Bulk && segment.Length < MinDenseSize) segment.Bulk = true;
        if (!merged.empty() && merged.back().Bulk == segment.Bulk) {
            merged.back().Length += segment.Length;
        } else {
            merged.push_back(segment);
        }
    }
    std::vector<PartJob> jobs;
    size_t at = 0;
    for (const DeflateSegment& segment : merged) {
        const std::span<const uint8_t> piece = data.subspan(at, segment.Length);
        at += segment.Length;
        if (!segment.Bulk) {
            const bool zopfli = level == CompressionLevel::Max || piece.size() <= MaxZopfliDense;
            jobs.push_back({piece, zopfli ? Encoder::Zopfli : Encoder::Libdeflate, {}, false});
            continue;
        }
        // Every part restarts the window and the tables. The count never
        // depends on the machine, so that every machine writes the same bytes.
        const size_t parts = std::clamp<size_t>(piece.size() / MinPartSize, 1, MaxParts);
        const size_t step = piece.size() / parts;
        for (size_t i = 0; i < parts; ++i) {
            const size_t start = i * step;
            jobs.push_back({piece.subspan(start, i + 1 == parts ? piece.size() - start : step),
                            level == CompressionLevel::Max ? Encoder::Zopfli : Encoder::Libdeflate, {}, false});
        }
    }
    if (jobs.empty()) jobs.push_back({data, Encoder::Libdeflate, {}, false});
    return jobs;
}

bool ParallelDeflate(std::span<const uint8_t> data, const std::vector<DeflateSegment>& segments,
                     CompressionLevel level, std::vector<uint8_t>& out)
{
    const auto workers = static_cast<size_t>(std::clamp<int>(ProcessorCount(), 1, MaxParts));
    std::vector<PartJob> jobs = PlanJobs(data, segments, level);
    JobQueue queue{&jobs, 0};
    const size_t helpers = std::min(workers, jobs.size()) - 1;
    std::vector<pthread_t> threads(helpers);
    std::vector<bool> started(helpers, false);
    for (size_t i = 0; i < helpers; ++i) started[i] = pthread_create(&threads[i], nullptr, Worker, &queue) == 0;
    Worker(&queue);  // this thread works too, so the jobs get done even without helpers
    for (size_t i = 0; i < helpers; ++i) {
        if (started[i]) pthread_join(threads[i], nullptr);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].Ok) return false;
        if (i + 1 < jobs.size() && !MakeJoinable(jobs[i].Stream)) {
            // Not expected of a stream an encoder made; one part then.
            PartJob whole{data, level == CompressionLevel::Max ? Encoder::Zopfli : Encoder::Libdeflate, {}, false};
            RunJob(whole);
            out.insert(out.end(), whole.Stream.begin(), whole.Stream.end());
            return whole.Ok;
        }
    }
    for (PartJob& job : jobs) {
        out.insert(out.end(), job.Stream.begin(), job.Stream.end());
        std::vector<uint8_t>().swap(job.Stream);
    }
    return true;
}

}  // namespace

bool RawDeflate(std::span<const uint8_t> data, CompressionLevel level, std::vector<uint8_t>& out)
{
    switch (level) {
    case CompressionLevel::Fast:
        return ZlibDeflate(data, out);
    case CompressionLevel::Default:
    case CompressionLevel::Max:
        return ParallelDeflate(data, {{data.size(), true}}, level, out);
    }
    return false;
}

size_t QuickDeflatedSize(std::span<const uint8_t> data)
{
    using Closer = decltype([](libdeflate_compressor* c) { libdeflate_free_compressor(c); });
    std::unique_ptr<libdeflate_compressor, Closer> compressor(libdeflate_alloc_compressor(3));
    if (!compressor) return data.size();
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    return libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
}

bool RawDeflateSegments(std::span<const uint8_t> data, const std::vector<DeflateSegment>& segments,
                        CompressionLevel level, std::vector<uint8_t>& out)
{
    size_t total = 0;
    for (const DeflateSegment& segment : segments) total += segment.Length;
    if (total != data.size()) return false;
    if (level == CompressionLevel::Fast) return ZlibDeflate(data, out);
    return ParallelDeflate(data, segments, level, out);
}
