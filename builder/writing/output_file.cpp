// The output file of `qrvbuild make`; see output_file.h.
#include "builder/writing/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "builder/system/host_files.h"
#include "builder/system/host_process.h"

namespace {

// The temporary output, for the interrupt handler (fixed storage: a handler
// may not allocate).
char PendingOutput[4096];
// The handler reads the path only while this is nonzero. There is one slot, so a second
// PendingFile would overwrite the first one's path.
volatile std::sig_atomic_t HavePendingOutput = 0;

void RemovePendingOutput()
{
    if (HavePendingOutput != 0) RemoveFileAtInterrupt(PendingOutput);
}

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path))
{
    // The terminating null must fit too, so the longest path registered for the handler is 4095
    // bytes.
    if (path_.size() < sizeof PendingOutput) {
        std::memcpy(PendingOutput, path_.c_str(), path_.size() + 1);
        // Set after the copy, since the handler takes a nonzero flag to mean a complete path.
        HavePendingOutput = 1;
    }
}

PendingFile::~PendingFile()
{
    HavePendingOutput = 0;
    if (!kept_) RemoveFile(path_);
}

void InstallInterruptCleanup()
{
    OnInterrupt(RemovePendingOutput);
}

bool ClaimOutput(const std::string& outputPath, std::unique_ptr<PendingFile>& pending, std::string& error)
{
    // For "out.bin" and process 1234 this gives "out.bin.qrvbuild-1234", in the same folder, so
    // KeepAs only has to rename.
    pending = std::make_unique<PendingFile>(outputPath + ".qrvbuild-" + std::to_string(ProcessId()));
    if (!CreateExclusive(pending->Path())) {
        pending->Keep();  // not ours to remove
        error = outputPath + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WritePending(const PendingFile& pending, const std::vector<uint8_t>& bytes, const std::string& outputPath,
                  std::string& error)
{
    if (WriteWhole(pending.Path(), bytes)) return true;
    error = outputPath + ": cannot be written: " + std::strerror(errno);
    return false;
}

bool KeepAs(PendingFile& pending, const std::string& outputPath, std::string& error)
{
    // On failure the file stays unkept, so the destructor still removes it.
    if (!ReplaceWith(pending.Path(), outputPath)) {
        error = outputPath + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    pending.Keep();
    return true;
}
