// The payload of a package and its framing: both text blocks, the folder
// record and the section with every planned entry encoded, then the package
// bytes around it, compressed in segments that keep bulky data apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "builder/inputs/folder_rules.h"
#include "builder/making/package_make.h"
#include "builder/making/progress_bar.h"
#include "builder/writing/record_writer.h"
#include "package/package_extension.h"

struct AssembledPayload {
    ByteVector Bytes;
    size_t TextsSize = 0;                        // the two text blocks at its start
    std::vector<std::pair<size_t, size_t>> Bulk;  // (offset, length) of bulky data, in order
    // The extension area at the payload's end; length 0 when there is none.
    size_t ExtensionOffset = 0;
    size_t ExtensionLength = 0;
};

// Encodes every planned entry into the payload, counting them in summary,
// and appends the extension area when extension is not empty. False with
// error set.
[[nodiscard]] bool AssemblePayload(const std::vector<PlannedEntry>& plan, const MakeOptions& options,
                                   const FolderRecord& folder, const std::string& backupFolder,
                                   const std::string& description, const PackageExtension& extension,
                                   const std::vector<std::vector<uint8_t>>& registryBodies, ProgressBar& bar,
                                   AssembledPayload& payload, MakeSummary& summary, std::string& error);
// The stub with the payload framed behind it. False with error set.
[[nodiscard]] bool FramePackage(const MakeOptions& options, std::span<const uint8_t> stub,
                                const AssembledPayload& payload, const std::string& description,
                                std::vector<uint8_t>& package, std::string& error);
