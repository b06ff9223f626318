// `qrvbuild make`: from the old versions' folders and the new one to the
// applier stub with the package appended, verified before it is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "builder/encoder/deflate_backends.h"
#include "builder/encoder/delta_encoder.h"
#include "builder/making/plan_listing.h"
#include "builder/signing/package_signing.h"
#include "builder/reading/package_verify.h"
#include "builder/reading/stub_manifest.h"

enum class PayloadChoice { Auto, Lzma, Deflate, Stored };

struct MakeOptions {
    std::vector<std::string> OldFolders;  // in any order: make chains them oldest first
    bool OldOrderGiven = false;           // OldFolders are oldest first already: no guess from their files
    std::string NewFolder;
    std::string OutputPath;
    std::string StubPath;                // empty: StubImage
    std::span<const uint8_t> StubImage;  // the stub carried by the builder
    std::string StubName;                // how messages name StubImage
    std::string Arch;                    // "x64" or "x86": the stub must be built for it; empty: any
    StubElevation Elevation = StubElevation::Admin;  // User: the stub's manifest is rewritten to asInvoker
    std::string DescriptionPath;  // empty: no description
    // The vendor's name and web page for the footer, and the window's title
    // (UTF-8; empty: the applier's own), carried in the extension area.
    std::string Publisher;
    std::string PublisherLink;
    std::string Title;
    std::string BackupFolder = "BACKUP";
    std::string Target = "user";
    std::vector<std::string> RegistryFiles;
    std::string RegistryCheck;  // ROOT\Key:Value; empty: the --target value if it is one
    std::vector<std::string> Optional;
    std::vector<std::string> SilentOptional;  // as Optional, without the applier's warning
    std::vector<std::string> Keep;
    std::vector<std::string> Exclude;
    bool NoTimes = false;
    bool NoTransform = false;  // plain deltas of executables too
    // How the payload area holds the payload: auto, the smaller of an .xz
    // stream and deflate (deflate alone at the fast level).
    PayloadChoice Payload = PayloadChoice::Auto;
    CompressionLevel Level = CompressionLevel::Default;
    bool AllowRetireAll = false;  // allow retiring all or most files of an old version
    int InstallFolderLength = 0;  // assumed for the path-length check; 0: by --target (path_length.h)
    int MaxPath = 0;              // refuse a package whose longest path passes it; 0: warn past Windows' limit
    bool DryRun = false;          // plan only: fill Summary.Listing, write nothing
    bool Progress = false;        // a progress line, when stderr is a terminal
    EncoderTuning Tuning;  // its Priced follows Level
    SignOptions Sign;      // signs the package before it is kept, when any is given
    // Called with each warning as soon as it is known, before the encoding
    // starts (the progress line cleared first); unset: Summary.Warnings only.
    std::function<void(const std::string&)> Warn;
};

struct MakeSummary {
    int Patched = 0;
    int Added = 0;
    int Retired = 0;
    int RegistryBlocks = 0;
    int Variants = 0;
    int Transformed = 0;  // variants between reference-transformed forms
    int WithHandlerTables = 0;  // of them, those whose forms label the handlers' tables (version 2)
    int64_t PayloadSize = 0;
    int64_t PackageSize = 0;  // stub included
    int64_t MemoryNeed = 0;   // the estimate checked before the encoding (memory_need.h)
    VerifyCounts Verified;
    std::string StubArch;                    // "x86", "x64" or "unknown"
    std::vector<std::string> OldVersions;    // the old folders as the package chains them, oldest first
    std::vector<PlanItem> Items;             // what the package does (or would do) with each file
    std::vector<std::string> Warnings;       // mistakes that do not stop the make, also given to Warn
    std::vector<std::string> RequiredKeys;   // registry keys the applier opens and never creates (UTF-8)
    std::string Listing;                     // DryRun: what the package would do, one file a line
};

// Writes OutputPath only when everything succeeded and verified; on failure
// error names the file and the cause, and no output file is left behind
// (an existing file at OutputPath is left as it was). Refuses an output
// that is an input or lies in an input folder, and a package that would
// retire most of an old version unless AllowRetireAll.
[[nodiscard]] bool MakePackage(const MakeOptions& options, MakeSummary& summary, std::string& error);

