// The delta encoder: turns an older file version and a newer one into the
// streams of one source variant, for the applier's decoder to rebuild the
// newer from the older.
//
// Matching is bsdiff's: a suffix array over the source (libdivsufsort) finds
// exact matches, which are stretched forwards and backwards into aligned
// regions that may differ in scattered bytes. Each region becomes an exact
// copy of its leading equal bytes followed by one add-mode run over the rest
// (the run adds to the source bytes after the copy, so equal bytes become
// zeros); a stretch of equal bytes long enough to pay for a copy ends the run
// and is copied. The bytes that match nothing, up to the next region, join
// the region's last run as literal pieces.
//
// A second scan may also align regions to repeats of earlier target bytes
// (the output written so far) where the source has no good match. Each
// scan's regions are also judged by their estimated cost (region_pricing.h),
// which on versions far apart drops many; of the candidates the encoder
// keeps the one whose payload would be smallest (candidate_choice.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "builder/encoder/candidate_choice.h"
#include "builder/encoder/delta_emitter.h"
#include "builder/writing/record_writer.h"
#include "builder/writing/stream_writer.h"

enum class PricedParse : uint8_t {
    Off,
    CloseText,  // only for text whose versions are close, where it costs little
    Always,
    Only,       // instead of the scans (for tests and measurements)
};

// Where the priced parse also looks for the copies of text (see
// FindPricedSteps): nearby matches and recent repeats of the output.
enum class TextCopies : uint8_t {
    Off,
    Auto,  // where the target looks like text
    On,
};

// The candidate with the scan's regions judged by cost: estimated bits of
// a run byte equal to the byte it adds to, of one that differs, of a byte
// of a literal piece and of a command number's magnitude byte. They are not
// the costs themselves but the values that give the smallest packages on
// executables far apart (7za, esbuild, libvips): literal bytes come out
// cheap because LZMA finds their repeats among each other, and commands
// dear because their numbers hardly compress. Near versions keep the
// candidate as scanned, which is then the smaller.
enum class CostJudged : uint8_t {
    Off,        // only the regions as scanned
    Candidate,  // both, the smaller kept
    Only,       // only the judged regions (--level fast, tests and measurements)
};

struct RegionCosts {
    CostJudged Judged = CostJudged::Candidate;
    double EqualBits = 0.6;
    double DifferentBits = 6.5;
    double LiteralBits = 3.0;
    double NumberByteBits = 11.0;
    // That candidate's emitter: an added run piece needs half its bytes
    // equal, and the unmatched bytes after a region, from this many on, go
    // as a literal run of their own rather than at the end of its added run.
    int32_t LiteralRatio = 2;
    int64_t LiteralExtra = 8;
};

struct EncoderTuning {
    // Equal bytes inside an aligned region that make a new copy cheaper than
    // keeping them as zeros in the run.
    int64_t CopyGap = 1024;
    // How many bytes more than the current alignment a new exact match must
    // cover before the scan leaves the alignment for it. bsdiff uses 8; with
    // our cheaper commands 5 gives the smallest packages on executables.
    int64_t SwitchMargin = 5;
    // The shortest repeat of earlier target bytes that may align a region
    // to them (a copy or run from the output written so far); 0: source
    // only.
    int64_t MinOutputMatch = 8;
    // ... taken only where the source's best match is shorter than this.
    int64_t OutputWhenSourceBelow = 16;
    // Both scans, with and without the output, on versions far apart too.
    bool EveryScan = false;
    // A third candidate, the priced parse: a cheapest path of copies and run
    // bytes under estimated costs in bits. It pays on text (5 % on close
    // versions, 10 % on far ones) and costs time, most where the versions
    // are far apart (there several times the scans); on executables it
    // seldom wins.
    PricedParse Priced = PricedParse::Off;
    double PricedByteBits = 8.0;   // a run byte that differs from the one it adds to
    double PricedZeroBits = 0.1;   // a run byte equal to it
    int64_t PricedMinCopy = 4;     // the shortest copy it considers
    int64_t PricedSkipSearch = 16; // no match is searched for where the alignment carries on this far
    TextCopies PricedText = TextCopies::Auto;
    RegionCosts Costs;
    EmitterTuning Emitter;
    DecoderParams Params{65535, 0, 255};  // GroupSize, DecoderFlags, RunPieceSize
};

// Told how far an encoding has come, for a progress display: the stage
// ("indexing" the source, then "encoding") and the target bytes scanned,
// about every MiB.
using EncodeProgress = std::function<void(std::string_view stage, int64_t targetDone)>;

// A quick estimate of the variant's compressed size: its streams deflated
// quickly (the encoder's choice goes by candidate_choice.h).
[[nodiscard]] size_t EstimatedSize(const VariantData& variant);

// False only when a size is outside the format (2 GiB or more) or the
// streams could not be made; the result is checked by decoding it anyway.
[[nodiscard]] bool EncodeDelta(std::span<const uint8_t> source, std::span<const uint8_t> target, VariantData& variant,
                               const EncoderTuning& tuning = {}, const EncodeProgress& progress = {});
// The same, with the candidates competing against best (which may hold
// one already, an encoding of another kind): best becomes the smallest.
[[nodiscard]] bool AddDeltaCandidates(std::span<const uint8_t> source, std::span<const uint8_t> target,
                                      const EncoderTuning& tuning, const EncodeProgress& progress,
                                      std::optional<SizedVariant>& best);
