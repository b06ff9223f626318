// Test helpers for the builder: folder trees of the test's own on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/writing/record_writer.h"
#include "tests/tools/scratch_folder.h"
#include "tests/tools/test_bytes.h"

// A scratch folder for trees of files, with host paths ("/" between
// folders) as the builder takes them.
class TempTree {
public:
    const std::string& Root() const { return folder_.Path(); }
    std::string Path(const std::string& relative) const { return folder_.Path() + "/" + relative; }
    // Writes a file (making its folders); mtime, when not 0, sets its time.
    void Write(const std::string& relative, const std::string& content, int64_t mtime = 0) const;
    void Write(const std::string& relative, const std::vector<uint8_t>& content, int64_t mtime = 0) const;
    void MakeFolder(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    ScratchFolder folder_;
};
