// The recovery of interrupted runs; see recovery.h.
#include "engine/recovery.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/check_pass.h"
#include "engine/commit.h"
#include "engine/deferred.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "engine/registry_changes.h"
#include "engine/scratch_folder.h"
#include "messages/output_log.h"
#include "package/entry_names.h"
#include "support/crc32.h"
#include "support/file_ops.h"

namespace {

// What taking up one interrupted run came to: the message to print when it
// was finished or undone, the failure when it was blocked.
struct RecoveryStep {
    RecoveryOutcome Outcome = RecoveryOutcome::None;
    ResultCode Code = ResultCode::Ok;
};

// A run of its own for the interrupted run in folder i: that folder alone,
// with the interrupted run's scratch folder and journal (what it does is
// journaled there, so that a recovery that is itself interrupted is taken
// up again), and the moves that its commit journaled.
ApplyRun InterruptedRun(const ApplyRun& run, int folderIndex, const std::string& scratch, const JournalRead& read)
{
    ApplyRun interrupted;
    interrupted.Header = run.Header;
    interrupted.Reader = run.Reader;
    interrupted.FolderRecordsStart = run.FolderRecordsStart;
    FolderSlot& folder = interrupted.Folders[0];
    folder.TargetFolder = run.Folders[folderIndex].TargetFolder;
    folder.SectionStart = run.Folders[folderIndex].SectionStart;
    folder.ScratchFolder = scratch;
    folder.JournalPath = JournalPathIn(scratch);
    interrupted.JournaledMoves = read.JournaledMoves;
    return interrupted;
}

ResultCode Walk(ApplyRun& run, EntryAction action)
{
    return ForEachFolder(run, action, PassMode::ContinueAfterError);
}

// The journal is a file in the installed folder, and nothing may take a
// recovery elsewhere: a link or junction put where a path of the run's
// files leads out of the folder stops it until it is gone.
ResultCode StaysInsideEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (!IsFileKind(kind)) return ResultCode::Ok;
    const std::string& name = run.Entry.Name;
    if (IsReservedEntryName(name, run.BackupFolderName)) return ResultCode::DamagedPackage;
    const std::string folderKey = ResolvedFolderKey(run.CurrentFolder);
    for (const std::string& path : {TargetPathOf(run, name), BackupPathOf(run, name), StagedPathOf(run, folderIndex, name)}) {
        if (!ResolvesInside(path, folderKey)) return ResultCode::LinkLeadsOutside;
    }
    return ResultCode::Ok;
}

// A staged file still to be moved that is not the new version it was built
// as (a power cut, another program), or a new file gone from its staged
// path and its name alike while the file it replaces was moved away:
// finishing would install it damaged, or leave the name without a file.
ResultCode IntactEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (kind != EntryKind::PatchedFile && kind != EntryKind::AddedFile) return ResultCode::Ok;
    const std::string& name = run.Entry.Name;
    const std::string staged = StagedPathOf(run, folderIndex, name);
    if (FilePresent(staged)) return StagedFileIsIntact(run, staged, kind) ? ResultCode::Ok : ResultCode::ChecksumMismatch;
    const std::string target = TargetPathOf(run, name);
    const bool replacedFileGone = WasJournaled(run, target, BackupPathOf(run, name));
    return replacedFileGone && !FilePresent(target) ? ResultCode::ChecksumMismatch : ResultCode::Ok;
}

// Whether the file at the entry's name, which finishing would move into the
// backup folder, may be what the interrupted check pass accepted there: a
// version a variant takes, or the new one; and whatever it is where the
// check pass may have built from elsewhere (a variant of another name, the
// backup folder's copy). One that does not read is left to the commit.
bool MayBeReplaced(ApplyRun& run, int folderIndex)
{
    const CurrentEntry& entry = run.Entry;
    const ScopedFile file(OpenReadOnly(TargetPathOf(run, entry.Name)));
    if (!file || MatchesFingerprint(file.Get(), NewFingerprint(run))) return true;
    const std::string copies[] = {BackupPathOf(run, entry.Name), KeptCopyPathOf(run, folderIndex, entry.Name)};
    for (int i = 0; i < entry.VariantCount && i < MaxVariants; ++i) {
        const SourceVariant& variant = entry.Variants[static_cast<size_t>(i)];
        if (variant.SourceName != entry.Name) return true;
        const FileFingerprint accepted = SourceFingerprint(variant);
        if (MatchesFingerprint(file.Get(), accepted)) return true;
        for (const std::string& copy : copies) {
            const ScopedFile kept(OpenReadOnly(copy));
            if (kept && MatchesFingerprint(kept.Get(), accepted)) return true;
        }
    }
    return false;
}

// Whether the file at path is the entry's new version, or is there but does
// not read (another program holds it), so that nothing is known against it.
bool NewOrUnknown(ApplyRun& run, const std::string& path, EntryKind kind)
{
    if (FilePresent(path) && !FileExists(path)) return true;
    return StagedFileIsIntact(run, path, kind);
}

// Whether the folder is still as the interrupted run left it for this
// entry. Another upgrade since (an older copy of the applier), or the old
// version installed again, would have it finish over files it never saw: a
// file still to be replaced must be one its check pass accepted, a file it
// moved into place (or found new already) must still be the new version.
// A staged file missing where the commit had moved the old one away is
// damage, IntactEntry's.
ResultCode UnchangedEntry(ApplyRun& run, int folderIndex, EntryKind kind)
{
    if (kind != EntryKind::PatchedFile && kind != EntryKind::AddedFile) return ResultCode::Ok;
    const CurrentEntry& entry = run.Entry;
    const std::string staged = StagedPathOf(run, folderIndex, entry.Name);
    const std::string target = TargetPathOf(run, entry.Name);
    bool unchanged = true;
    if (FilePresent(staged)) {
        // An added file replaces whatever has its name.
        unchanged = kind == EntryKind::AddedFile || MayBeReplaced(run, folderIndex);
    } else if (WasJournaled(run, staged, target)) {
        unchanged = !FilePresent(target) || NewOrUnknown(run, target, kind);
    } else if (!entry.Optional && !WasJournaled(run, target, BackupPathOf(run, entry.Name))) {
        // Nothing staged for a required file: it was new already.
        unchanged = NewOrUnknown(run, target, kind);
    }
    return unchanged ? ResultCode::Ok : ResultCode::StaleJournalDropped;
}

// A registry block that would fail as it stands (a key that does not exist,
// a value that is missing): the interrupted run failed on it.
ResultCode RegistryEntry(ApplyRun& run, int /*folderIndex*/, EntryKind kind)
{
    return kind == EntryKind::RegistryBlock ? CheckRegistryBlock(run) : ResultCode::Ok;
}

// Goes back as the rollback does: the moves of the commit undone entry by
// entry, the registry values put back. A move that an interrupted rollback
// got to is passed over, since a move never replaces a file. Marked in the
// journal first, so that an undo that is itself interrupted is finished as
// one.
void Undo(ApplyRun& run)
{
    MarkJournalsRollingBack(run);
    (void)Walk(run, AdoptInterruptedEntry);
    (void)Walk(run, RollbackEntry);
    RestoreJournaledValues(run);
    MarkJournalsRolledBack(run);
}

// The registry first: a block that fails all the same (a value an earlier
// block changed) has the run go back before any file moves; the values it
// sets are journaled with the run's, so that going back, now or later,
// restores them. Then the commit goes on behind the interrupted one, and
// files in use are left to the next start as a run leaves them.
RecoveryStep FinishForward(ApplyRun& run)
{
    (void)Walk(run, AdoptInterruptedEntry);
    if (Walk(run, ApplyRegistryBlock) != ResultCode::Ok) {
        Undo(run);
        return {RecoveryOutcome::Undone, ResultCode::RecoveredRollback};
    }
    const ResultCode committed = Walk(run, CommitEntry);
    if (committed == ResultCode::Ok) {
        (void)Walk(run, FinishCommittedEntry);
        return {RecoveryOutcome::Finished, ResultCode::RecoveredForward};
    }
    // A step that cannot be taken now (a file in use that cannot be left to
    // the next start, a backup copy held open): the journal stays, and a
    // later run takes it up again.
    if (committed != ResultCode::FileInUse) return {RecoveryOutcome::Blocked, committed};
    const ResultCode left = LeaveTheRestToTheNextStart(run);
    if (left != ResultCode::Ok) return {RecoveryOutcome::Blocked, left};
    return {RecoveryOutcome::Deferred, ResultCode::Ok};
}

RecoveryStep TakeUp(ApplyRun& run, const JournalRead& read)
{
    if (read.RollingBack && read.RolledBack) return {RecoveryOutcome::Undone, ResultCode::RecoveredRollback};
    if (!read.Committed && !read.RollingBack) return {RecoveryOutcome::Undone, ResultCode::RecoveredBack};
    if (const ResultCode inside = Walk(run, StaysInsideEntry); inside != ResultCode::Ok)
        return {RecoveryOutcome::Blocked, inside};
    if (read.RollingBack) {
        // A rollback that was itself interrupted is finished first; this
        // run then upgrades from the old version.
        Undo(run);
        return {RecoveryOutcome::Undone, ResultCode::RecoveredRollback};
    }
    // Dropped, not undone: going back would put this run's backup copies
    // over what has been installed since.
    if (Walk(run, UnchangedEntry) != ResultCode::Ok) return {RecoveryOutcome::Undone, ResultCode::StaleJournalDropped};
    const bool damaged = Walk(run, IntactEntry) != ResultCode::Ok;
    if (!damaged && Walk(run, RegistryEntry) == ResultCode::Ok) return FinishForward(run);
    // Going back as a rollback would; this run then builds every file
    // again (and stops where the registry does).
    Undo(run);
    return {RecoveryOutcome::Undone, damaged ? ResultCode::RecoveredFromDamage : ResultCode::RecoveredRollback};
}

// Finishes or undoes the interrupted run whose scratch folder in folder i
// is scratch; another package's is left as it is, since it cannot be
// finished with this one's entries.
RecoveryStep RecoverOne(ApplyRun& run, int folderIndex, const std::string& scratch)
{
    const std::string journalPath = JournalPathIn(scratch);
    std::string text;
    // One that another program holds is not an empty one: nothing of the
    // interrupted run is touched until it reads.
    if (!ReadJournalText(journalPath, text)) return {RecoveryOutcome::Blocked, ResultCode::JournalUnreadable};
    if (!IsThisPackagesJournal(run, text)) return {};
    const JournalRead read = ParseJournal(text);
    ApplyRun interrupted = InterruptedRun(run, folderIndex, scratch, read);
    const RecoveryStep step = TakeUp(interrupted, read);
    // The messages name the folder and entry where it stopped.
    run.CurrentFolder = interrupted.CurrentFolder;
    run.Entry = interrupted.Entry;
    run.WaitingNames.insert(run.WaitingNames.end(), interrupted.WaitingNames.begin(), interrupted.WaitingNames.end());
    if (step.Outcome == RecoveryOutcome::Finished || step.Outcome == RecoveryOutcome::Undone) {
        // The journal goes last, so that a recovery that is itself
        // interrupted is taken up again.
        RemoveScratchFolder(scratch, journalPath);
        PrintMessage(step.Code);
    }
    return step;
}

}  // namespace

RecoveryResult RecoverInterruptedRuns(ApplyRun& run)
{
    RecoveryResult result;
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        for (const std::string& scratch : EarlierScratchFolders(run, i)) {
            if (!FilePresent(JournalPathIn(scratch))) {
                // Left by a run killed before its journal began, or by a run
                // whose moves at the next start have been carried out (or
                // failed): the run refuses to start while moves are pending
                // in the folder, so no staged file here is wanted any more.
                RemoveScratchFolder(scratch, "");
                continue;
            }
            const RecoveryStep step = RecoverOne(run, i, scratch);
            if (step.Outcome == RecoveryOutcome::Blocked && result.BlockedBy == ResultCode::Ok)
                result.BlockedBy = step.Code;
            result.Outcome = std::max(result.Outcome, step.Outcome);
        }
    }
    return result;
}

bool OtherUpgradeWaits(ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        for (const std::string& scratch : EarlierScratchFolders(run, i)) {
            std::string text;
            // One that does not read is taken up as this package's might be.
            if (!FilePresent(JournalPathIn(scratch)) || !ReadJournalText(JournalPathIn(scratch), text) ||
                IsThisPackagesJournal(run, text))
                continue;
            const JournalRead read = ParseJournal(text);
            if (!read.Committed || read.RolledBack) continue;
            run.CurrentFolder = run.Folders[i].TargetFolder;
            return true;
        }
    }
    return false;
}

bool InterruptedRunWaits(const ApplyRun& run)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        for (const std::string& scratch : EarlierScratchFolders(run, i)) {
            const std::string journalPath = JournalPathIn(scratch);
            std::string text;
            if (!FilePresent(journalPath)) continue;
            // One that does not read may be this package's.
            if (!ReadJournalText(journalPath, text) || IsThisPackagesJournal(run, text)) return true;
        }
    }
    return false;
}
