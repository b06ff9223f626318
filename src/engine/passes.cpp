// The walk of the folder sections that every pass, and the recovery of an
// interrupted run, hands its entries to; see passes.h.
#include "engine/passes.h"

#include "base/session.h"
#include "engine/scratch_folder.h"
#include "package/entry_names.h"

namespace {

// Whether the record that did not read was refused for a name that escapes
// the folder: the reader reads a name whole before it judges it, and stops
// there. Such a package is damaged, not a bad entry pointer.
bool RefusedForItsName(const ApplyRun& run)
{
    const CurrentEntry& entry = run.Entry;
    if (!entry.Name.empty() && !IsSafeRelativeName(entry.Name)) return true;
    for (int i = 0; i < entry.VariantCount && i < MaxVariants; ++i) {
        const std::string& source = entry.Variants[static_cast<size_t>(i)].SourceName;
        if (!source.empty() && !IsSafeRelativeName(source)) return true;
    }
    return false;
}

}  // namespace

ResultCode OpenSection(ApplyRun& run, int folderIndex)
{
    SeekPayload(run.Reader, run.Folders[folderIndex].SectionStart);
    // An empty or escaping name would put the backup copies onto the
    // installed files themselves, or outside the folder; a name the engine
    // uses would put them among its own files.
    if (!ReadPayloadString(run.Reader, run.BackupFolderName) || !IsSafeRelativeName(run.BackupFolderName) ||
        IsReservedBackupFolderName(run.BackupFolderName)) {
        return ResultCode::DamagedPackage;
    }
    run.CurrentFolder = run.Folders[folderIndex].TargetFolder;
    return EnsureScratchFolder(run, folderIndex);
}

ResultCode ForEachEntry(ApplyRun& run, int folderIndex, EntryAction action)
{
    for (;;) {
        uint8_t kind = 0;
        if (!ReadEntryRecord(run.Reader, run.Entry, kind))
            return RefusedForItsName(run) ? ResultCode::DamagedPackage : ResultCode::BadEntryPointer;
        if (kind == static_cast<uint8_t>(EntryKind::EndOfSection)) return ResultCode::Ok;
        const ResultCode result = action(run, folderIndex, static_cast<EntryKind>(kind));
        run.EntryOrdinal += 1;
        if (result != ResultCode::Ok) return result;
    }
}

ResultCode ForEachFolder(ApplyRun& run, EntryAction action, PassMode mode)
{
    ResultCode firstError = ResultCode::Ok;
    run.EntryOrdinal = 0;
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        if (mode == PassMode::StopAtFirstError && Session.AbortFlag) return ResultCode::UserAbort;
        ResultCode result = OpenSection(run, i);
        if (result == ResultCode::DamagedPackage) return result;
        if (result == ResultCode::Ok) result = ForEachEntry(run, i, action);
        if (result == ResultCode::Ok) continue;
        if (mode == PassMode::StopAtFirstError) return result;
        if (firstError == ResultCode::Ok) firstError = result;
    }
    return firstError;
}

