// The claim of a run on its folders; see folder_claim.h.
#include "engine/folder_claim.h"

#include <windows.h>

#include <cstdint>

#include "engine/check_pass.h"
#include "package/entry_names.h"
#include "support/crc32.h"
#include "support/file_ops.h"
#include "support/text.h"

namespace {

// The global namespace reaches runs in other sessions (another user's, a
// deployment tool's service); systems without namespaces refuse the
// prefix, and there one session is all there is.
constexpr char GlobalPrefix[] = "Global\\";
constexpr char ClaimPrefix[] = "Quorvel.Folder.";

// Two checksums of the key, so that two folders share a claim (and wait for
// each other) only by a rare accident; a mutex name cannot hold a long path.
std::string KeyDigest(const std::string& key)
{
    uint32_t fnv = 2166136261u;
    for (const char c : key) fnv = (fnv ^ static_cast<uint8_t>(c)) * 16777619u;
    const uint32_t crc = Crc32Update(key.data(), static_cast<int32_t>(key.size()), CrcStart);
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(crc >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(fnv >> (8 * i));
    }
    std::string digest;
    AppendHex(digest, bytes, sizeof bytes);
    return digest + "." + DecimalText(static_cast<int32_t>(key.size()));
}

enum class Claim { Taken, Busy, Unavailable };

// Creates or opens the mutex and takes it without waiting. An abandoned one
// (its run was killed) is taken: the recovery finishes that run.
Claim TakeMutex(const std::string& name, HANDLE& held)
{
    held = CreateMutexA(nullptr, FALSE, name.c_str());
    // Made by another user's run: it is there, so a run holds it.
    if (held == nullptr) return GetLastError() == ERROR_ACCESS_DENIED ? Claim::Busy : Claim::Unavailable;
    const DWORD waited = WaitForSingleObject(held, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return Claim::Taken;
    CloseHandle(held);
    held = nullptr;
    return waited == WAIT_TIMEOUT ? Claim::Busy : Claim::Unavailable;
}

}  // namespace

void FolderClaims::Release()
{
    for (void* mutex : Held) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    Held.clear();
}

std::string FolderClaimName(const std::string& folder)
{
    std::string key = ResolvedFolderKey(folder);
    if (key.empty()) key = NameKey(LongPathOf(FullPathOf(folder)));
    return std::string(ClaimPrefix) + KeyDigest(key);
}

ResultCode ClaimFolders(ApplyRun& run, FolderClaims& claims)
{
    for (int i = 0; i <= run.LastFolderIndex; ++i) {
        const std::string name = FolderClaimName(run.Folders[i].TargetFolder);
        HANDLE held = nullptr;
        Claim claim = TakeMutex(GlobalPrefix + name, held);
        if (claim == Claim::Unavailable) claim = TakeMutex(name, held);
        if (claim == Claim::Taken) claims.Held.push_back(held);
        if (claim != Claim::Busy) continue;
        run.CurrentFolder = run.Folders[i].TargetFolder;
        claims.Release();
        return ResultCode::FolderBeingUpgraded;
    }
    return ResultCode::Ok;
}
