// The output of `qrvbuild make`: taken under a name of its own beside the
// output before the long work, written there, and renamed into place only
// once verified; removed on every other way out, an interrupt included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The temporary output; removed when it goes unless kept.
class PendingFile {
public:
    explicit PendingFile(std::string path);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();
    const std::string& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// Cleans up a half-written output when the process is interrupted.
void InstallInterruptCleanup();

// Creates the temporary output beside outputPath, so that an unwritable
// folder is found before the long work. False with error set.
[[nodiscard]] bool ClaimOutput(const std::string& outputPath, std::unique_ptr<PendingFile>& pending,
                               std::string& error);
// Writes bytes into the temporary output. False with error set.
[[nodiscard]] bool WritePending(const PendingFile& pending, const std::vector<uint8_t>& bytes,
                                const std::string& outputPath, std::string& error);
// Renames the temporary output to outputPath and keeps it. False with error set.
[[nodiscard]] bool KeepAs(PendingFile& pending, const std::string& outputPath, std::string& error);
