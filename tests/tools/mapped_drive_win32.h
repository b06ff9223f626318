// A drive letter of the test's own mapped to a new, empty folder of the
// test, so that a target folder can be a drive's root. The folder lies
// outside the prefix's drive C:, so that the system names what is in it by
// the new drive alone (Q:\a.txt, never C:\...\a.txt). Wine maps drive
// letters through symbolic links in $WINEPREFIX/dosdevices: the link is
// made, and removed at the end with the folder, with the system's ln and
// rm, which Wine starts like any program.
#pragma once

#include <string>

class MappedDrive {
public:
    MappedDrive();
    ~MappedDrive();
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    // The drive's root, "Q:\" or the like; empty when none could be mapped.
    const std::string& Root() const { return root_; }

private:
    std::string folder_;  // the folder, as drive Z: (the Unix root) names it
    std::string link_;    // the link's Unix path
    std::string root_;
};
