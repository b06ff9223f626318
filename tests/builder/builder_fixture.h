// Test helpers for the builder: folder trees of the test's own on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/writing/record_writer.h"
#include "tests/tools/test_bytes.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
    // Writes a file (making its folders); mtime, when not 0, sets its time.
    void Write(const std::string& relative, const std::string& content, int64_t mtime = 0) const;
    void Write(const std::string& relative, const std::vector<uint8_t>& content, int64_t mtime = 0) const;
    void MakeFolder(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string root_;
};
