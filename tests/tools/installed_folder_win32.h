// The installed folder of a program under test, for the fixtures that
// upgrade one: paths of its files, files put in it and what it holds.
// Fixtures take it as a base and name the folder in their SetUp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class InstalledFolder {
protected:
    // The folder, without a trailing backslash.
    void SetInstalledFolder(std::string path) { installed_ = std::move(path); }
    const std::string& InstalledPath() const { return installed_; }

    std::string Installed(std::string_view name) const { return installed_ + "\\" + std::string(name); }
    // Writes a file (and the folders above it), replacing one that is there,
    // read-only or not.
    void Install(std::string_view name, std::string_view content) const;
    // The content of a file; MissingFile when it cannot be read.
    std::string Content(std::string_view name) const;
    // Names in a folder of it (itself when empty), in byte order.
    std::vector<std::string> Entries(std::string_view folder = {}) const;
    // Every file below it (or below a folder of it), one "path size crc"
    // line each, paths from the folder, in walk order: equal trees have
    // equal lists.
    std::vector<std::string> Tree(std::string_view folder = {}) const;

private:
    std::string installed_;
};
