// The fuzz input as a file, for targets whose code under test opens files
// by name: the file in the temporary folder, written anew for each input and
// removed at exit, and a check that the code closed what it opened.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_input {

// The temporary folder (TMPDIR, or /tmp), as descriptors name it: absolute,
// links resolved; and the input's file in it.
inline std::string TempFolder;
inline std::string InputPath;

inline void RemoveInputFile()
{
    (void)unlink(InputPath.c_str());
}

// Names the input's file qrv-fuzz-STEM-PID.exe; call from LLVMFuzzerInitialize.
inline void SetUp(const char* stem)
{
    const char* folder = std::getenv("TMPDIR");
    TempFolder = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    if (char* real = realpath(TempFolder.c_str(), nullptr)) {
        TempFolder = real;
        std::free(real);
    }
    InputPath = TempFolder + "/qrv-fuzz-" + stem + "-" + std::to_string(getpid()) + ".exe";
    std::atexit(RemoveInputFile);
}

// Writes the input whole; a file that cannot be written ends the run.
inline void Write(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(InputPath.c_str(), "wb");
    const bool written = file != nullptr && (size == 0 || std::fwrite(data, 1, size, file) == size);
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", InputPath.c_str());
        std::abort();
    }
}

// True when a descriptor is open on a file whose path begins with prefix:
// one that the code under test failed to close. (The fuzzer and the
// sanitizers hold descriptors of their own.)
inline bool FileLeftOpen(std::string_view prefix)
{
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) return false;
    bool open = false;
    while (const dirent* entry = readdir(descriptors)) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string_view(target).starts_with(prefix)) {
            std::fprintf(stderr, "descriptor %s is open: %s\n", entry->d_name, target);
            open = true;
        }
    }
    closedir(descriptors);
    return open;
}

}  // namespace fuzz_input
