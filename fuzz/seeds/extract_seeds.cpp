// Turns the seed packages that qrvbuild made into seeds for the other
// targets, reading them with the applier's loader and entry reader: for each
// source variant the decoder's input (decoder_input.h) with its streams and
// its source file, found among the seed folders by size and checksum; for
// each entry its name and the backup folder name, as Big5 and as UTF-8; the
// folder record of each package; each registry block behind the offset of
// its end (registry_block_fuzz.cpp).
//
// extract_seeds PACKAGES FOLDERS DECODER_SEEDS NAME_SEEDS FOLDER_SEEDS BLOCK_SEEDS
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../decoder_input.h"
#include "builder/names/name_conversion.h"
#include "builder/reading/package_reading.h"
#include "builder/writing/record_writer.h"
#include "support/crc32.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

bool SourceOf(const SourceVariant& variant, const fs::path& folders, Bytes& source)
{
    const FileFingerprint wanted{variant.SourceSize, variant.SourceCrc, variant.Window.Start, variant.Window.Length};
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(folders)) {
        if (!file.is_regular_file()) continue;
        ScopedFile open(OpenReadOnly(file.path().string()));
        if (open && MatchesFingerprint(open.Get(), wanted)) return ReadWholeOpenFile(open.Get(), source);
    }
    return false;
}

bool DecoderSeed(const PackageContents& contents, const SourceVariant& variant, int32_t expected,
                 const fs::path& folders, Bytes& seed)
{
    Bytes source;
    if (!SourceOf(variant, folders, source)) return false;
    int32_t streamsLength = 0;
    for (const int32_t length : variant.StreamLength) streamsLength += length;
    ScopedFile streams(PayloadPieceFile(contents, variant.StreamStart, streamsLength));
    Bytes streamBytes;
    if (!streams || !ReadWholeOpenFile(streams.Get(), streamBytes)) return false;

    seed.assign(DecoderInput::HeadSize, 0);
    Container::StoreLe32(&seed[DecoderInput::SourceSize], static_cast<uint32_t>(variant.SourceSize));
    Container::StoreLe32(&seed[DecoderInput::ExpectedLength], static_cast<uint32_t>(expected));
    Container::StoreLe16(&seed[DecoderInput::GroupSize], variant.GroupSize);
    seed[DecoderInput::DecoderFlags] = variant.DecoderFlags;
    seed[DecoderInput::RunPieceSize] = variant.RunPieceSize;
    for (int i = 0; i < StreamCount; ++i)
        Container::StoreLe32(&seed[DecoderInput::StreamLengths + 4 * i], static_cast<uint32_t>(variant.StreamLength[i]));
    seed.insert(seed.end(), streamBytes.begin(), streamBytes.end());
    seed.insert(seed.end(), source.begin(), source.end());
    return true;
}

// A path that cannot be opened leaves the stream in a failed state, so it gives false just as a
// failed write does.
bool Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name and the six paths.
    if (argc != 7) {
        std::fprintf(stderr, "usage: extract_seeds PACKAGES FOLDERS DECODER_SEEDS NAME_SEEDS FOLDER_SEEDS BLOCK_SEEDS\n");
        return 2;
    }
    const fs::path packages = argv[1];
    const fs::path folders = argv[2];
    const fs::path decoderSeeds = argv[3];
    const fs::path nameSeeds = argv[4];
    fs::create_directories(decoderSeeds);
    fs::create_directories(nameSeeds);
    const fs::path folderSeeds = argv[5];
    const fs::path blockSeeds = argv[6];
    fs::create_directories(folderSeeds);
    fs::create_directories(blockSeeds);

    int made = 0;
    // Each file directly in the folder must be a readable package: one that does not open ends the
    // run with an error.
    for (const fs::directory_entry& file : fs::directory_iterator(packages)) {
        PackageContents contents;
        std::string error;
        if (!OpenPackage(file.path().string(), contents, error)) {
            std::fprintf(stderr, "extract_seeds: %s\n", error.c_str());
            return 1;
        }
        // Seed names are built from the stem, so packages must differ in more than their extension
        // or they overwrite each other's seeds.
        const std::string stem = file.path().stem().string();
        ByteVector record;
        // The record is written anew from the fields that were read, using the builder's own
        // writer.
        if (!WriteFolderRecord(record, contents.Folder) ||
            !Write(folderSeeds / stem, std::string(record.begin(), record.end())))
            return 1;
        for (size_t e = 0; e < contents.Entries.size(); ++e) {
            const CurrentEntry& entry = contents.Entries[e].Fields;
            const std::string base = stem + "-" + std::to_string(e);
            // A registry block has no name of its own.
            if (contents.Entries[e].Kind == static_cast<uint8_t>(EntryKind::RegistryBlock)) {
                const Bytes& body = contents.Entries[e].Registry;
                std::string seed(4, '\0');
                // The target counts the block's end from behind these four bytes, so the end is
                // the body's size alone: a 50-byte body gives the number 50 and a seed of 54
                // bytes.
                Container::StoreLe32(reinterpret_cast<uint8_t*>(seed.data()), static_cast<uint32_t>(body.size()));
                seed.append(body.begin(), body.end());
                if (!Write(blockSeeds / base, seed)) return 1;
                continue;
            }
            // The name target splits its input at the first zero byte, so one is put between the
            // two names.
            std::string name = entry.Name + '\0' + contents.BackupFolderName;
            std::string nameUtf8;
            std::string backupUtf8;
            bool written = Write(nameSeeds / (base + "-big5"), name);
            // The UTF-8 seed needs both names to convert. When one does not, the Big5 seed stands
            // alone and that is no error.
            if (Big5ToUtf8(entry.Name, nameUtf8) && Big5ToUtf8(contents.BackupFolderName, backupUtf8))
                written = written && Write(nameSeeds / (base + "-utf8"), nameUtf8 + '\0' + backupUtf8);
            if (!written) return 1;
            // Only patched files go on to the variants, whose streams make decoder seeds.
            if (contents.Entries[e].Kind != static_cast<uint8_t>(EntryKind::PatchedFile)) continue;
            // The last variant gives the entry's final size. With source sizes 100 and 120 and
            // NewSize 150, variant 0 expects 120 bytes and variant 1 expects 150.
            for (int v = 0; v < entry.VariantCount; ++v) {
                // Each variant rebuilds the version the next one accepts.
                const int32_t expected = v + 1 < entry.VariantCount ? entry.Variants[v + 1].SourceSize : entry.NewSize;
                Bytes seed;
                // A variant without a seed is skipped and not counted, while a seed that cannot be
                // written ends the run.
                if (!DecoderSeed(contents, entry.Variants[v], expected, folders, seed)) continue;
                if (!Write(decoderSeeds / (base + "-" + std::to_string(v)), std::string(seed.begin(), seed.end())))
                    return 1;
                ++made;
            }
        }
        // The package stays open until here because DecoderSeed takes the streams from it.
        ClosePackage(contents);
    }
    // Without decoder seeds the decoder target would start from nothing.
    if (made == 0) {
        std::fprintf(stderr, "extract_seeds: no source variant found its source\n");
        return 1;
    }
    return 0;
}
