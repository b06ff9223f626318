// The output file of `qrvbuild make`; see output_file.h.
#include "builder/commands/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The temporary output, for the interrupt handler (fixed storage: a handler
// may not allocate).
char PendingOutput[4096];
// sig_atomic_t is the type that a signal handler may share with the code it interrupts. A nonzero
// value promises that PendingOutput holds a complete, terminated path.
volatile std::sig_atomic_t HavePendingOutput = 0;

// Calls nothing but functions that are allowed in a signal handler. With the default action
// restored, raising the signal again ends the process by that signal, so the caller sees an
// interrupt and not an ordinary exit.
void OnInterrupt(int signal)
{
    if (HavePendingOutput != 0) unlink(PendingOutput);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// False with errno set.
bool WriteTemporary(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // There is no O_CREAT: the file must be the one that ClaimOutput made.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    for (size_t done = 0; done < bytes.size();) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 sets no errno, hence the EIO.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            // close may change errno, from which the caller makes its message.
            const int saved = errno;
            close(fd);
            errno = saved;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close.
    return close(fd) == 0;
}

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path))
{
    // The terminating null must fit too, so paths of up to 4095 bytes are registered. A longer one
    // is still removed by the destructor, but not on an interrupt. The path is copied before the
    // flag is set.
    if (path_.size() < sizeof PendingOutput) {
        std::memcpy(PendingOutput, path_.c_str(), path_.size() + 1);
        HavePendingOutput = 1;
    }
}

PendingFile::~PendingFile()
{
    HavePendingOutput = 0;
    if (!kept_) unlink(path_.c_str());
}

void InstallInterruptCleanup()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnInterrupt);
}

bool ClaimOutput(const std::string& outputPath, std::unique_ptr<PendingFile>& pending, std::string& error)
{
    pending = std::make_unique<PendingFile>(outputPath + ".qrvbuild-" + std::to_string(getpid()));
    // O_EXCL refuses a file that already exists, so nothing is overwritten.
    const int fd = open(pending->Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        pending->Keep();  // not ours to remove
        error = outputPath + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

bool WritePending(const PendingFile& pending, const std::vector<uint8_t>& bytes, const std::string& outputPath,
                  std::string& error)
{
    if (WriteTemporary(pending.Path(), bytes)) return true;
    error = outputPath + ": cannot be written: " + std::strerror(errno);
    return false;
}

bool KeepAs(PendingFile& pending, const std::string& outputPath, std::string& error)
{
    // The name lies in the same folder, so the rename replaces an existing output in one step. On
    // failure the file is not marked as kept and the destructor removes it.
    if (std::rename(pending.Path().c_str(), outputPath.c_str()) != 0) {
        error = outputPath + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    pending.Keep();
    return true;
}
