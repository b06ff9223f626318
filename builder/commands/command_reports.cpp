// The members of make's, verify's and sign's --json objects; see
// command_reports.h.
#include "builder/commands/command_reports.h"

#include "builder/inspecting/package_inspect.h"
#include "builder/reading/package_reading.h"
#include "builder/signing/signature_info.h"
#include "builder/system/host_files.h"

namespace {

// Builds the ordered member lists that become the command-specific part of the --json objects.
// MakeFields starts from MakeStartFields and adds the figures of the summary, with one item for
// each planned file. Sizes and signatures of signed packages are read back from the written file
// through PackageFields, not taken from the summary. Members that do not apply or cannot be read
// are mostly left out, so a reader of the object must expect them to be missing.
std::string Number(int64_t value)
{
    return std::to_string(value);
}

std::string ItemJson(const PlanItem& item)
{
    JsonMembers members{{"action", JsonString(item.Action)}, {"path", JsonString(item.Path)}};
    // A retired file gets no size member at all, rather than a size of 0.
    if (item.Action != "retire") members.emplace_back("size", Number(item.Size));
    // Only patches have older versions to list: an item with OlderSizes 100 and 120 gives
    // "olderSizes" those two numbers, in that order.
    if (item.Action == "patch") {
        std::vector<std::string> sizes;
        for (const int64_t size : item.OlderSizes) sizes.push_back(Number(size));
        members.emplace_back("olderSizes", JsonList(sizes));
        if (!item.From.empty()) members.emplace_back("from", JsonString(item.From));
        if (!item.Flag.empty()) members.emplace_back("flag", JsonString(item.Flag));
    }
    return JsonObject(members);
}

// The package file's size and its signature, read back as inspect reads
// them; false when it does not read.
bool PackageFields(const std::string& path, JsonMembers& members)
{
    PackageContents contents;
    std::string error;
    const bool opened = OpenPackage(path, contents, error);
    // Closed before the result is looked at, so both outcomes pass here; the size and extent used
    // below are plain values still held in contents.
    ClosePackage(contents);
    if (!opened) return false;
    // Nothing is added before the package has opened, so after a false return the caller can add
    // its own packageSize without doubling the member.
    members.emplace_back("packageSize", Number(contents.FileSize));
    members.emplace_back("signature", SignatureJson(ReadSignatureInfo(path, contents.Extent)));
    return true;
}

}  // namespace

JsonMembers MakeStartFields(const MakeOptions& options)
{
    // A dry run writes nothing, so "output" is null even when a path was given.
    const bool output = !options.DryRun && !options.OutputPath.empty();
    return {{"output", output ? JsonString(options.OutputPath) : "null"},
            {"dryRun", JsonBool(options.DryRun)}};
}

JsonMembers MakeFields(const MakeOptions& options, const MakeSummary& summary)
{
    JsonMembers members = MakeStartFields(options);
    if (!options.DryRun) {
        // Read back only when signed: an unsigned package's size is known.
        if (!options.Sign.Requested() || !PackageFields(options.OutputPath, members)) {
            // Reached for an unsigned package, or for a signed one that could not be read back.
            // The second gets the summary's size and no signature member, so that it is not
            // reported as unsigned.
            members.emplace_back("packageSize", Number(summary.PackageSize));
            if (!options.Sign.Requested()) members.emplace_back("signature", SignatureJson(SignatureInfo{}));
        }
        members.emplace_back("payloadSize", Number(summary.PayloadSize));
    }
    members.emplace_back("stub", JsonString(summary.StubArch));
    members.emplace_back("oldVersions", JsonStringList(summary.OldVersions));
    members.emplace_back("newVersion", JsonString(options.NewFolder));
    // The variants are known once encoded: a dry run has none to count.
    JsonMembers totals{{"patched", Number(summary.Patched)}};
    if (!options.DryRun) {
        totals.emplace_back("variants", Number(summary.Variants));
        totals.emplace_back("transformed", Number(summary.Transformed));
    }
    totals.insert(totals.end(), {{"added", Number(summary.Added)},
                                 {"retired", Number(summary.Retired)},
                                 {"registryBlocks", Number(summary.RegistryBlocks)}});
    members.emplace_back("totals", JsonObject(totals));
    // A dry run leaves this member out, so that zeros are not taken for a check that ran.
    if (!options.DryRun) {
        members.emplace_back("verified", JsonObject({{"oldVersions", Number(summary.Verified.VersionsChecked)},
                                                     {"entries", Number(summary.Verified.Entries)},
                                                     {"chainsDecoded", Number(summary.Verified.ChainsDecoded)}}));
    }
    members.emplace_back("memoryNeed", Number(summary.MemoryNeed));
    members.emplace_back("requiredKeys", JsonStringList(summary.RequiredKeys));
    std::vector<std::string> items;
    for (const PlanItem& item : summary.Items) items.push_back(ItemJson(item));
    members.emplace_back("files", JsonListLines(items));
    return members;
}

JsonMembers VerifyFields(const std::string& packagePath, const VerifyCounts& counts)
{
    JsonMembers members{{"package", JsonString(packagePath)}};
    // When the file cannot be described, packageSize is left out and the counts are still
    // reported.
    if (PathInfo info; DescribePath(packagePath, true, info)) members.emplace_back("packageSize", Number(info.Size));
    members.emplace_back("verified", JsonObject({{"oldVersions", Number(counts.VersionsChecked)},
                                                 {"entries", Number(counts.Entries)},
                                                 {"chainsDecoded", Number(counts.ChainsDecoded)}}));
    return members;
}

JsonMembers SignFields(const std::string& packagePath)
{
    // Added first, so the object names the package even when reading it back fails and adds
    // nothing more.
    JsonMembers members{{"package", JsonString(packagePath)}};
    (void)PackageFields(packagePath, members);
    return members;
}
