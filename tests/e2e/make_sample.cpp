// make_sample: writes the applier stub with a small package appended, for
// scripts that need a ready applier (screenshots, the demo's smoke run).
//   make_sample STUB OUT [DESCRIPTION-FILE]
// The package targets the user's folder and holds one empty section; the
// description file's bytes (Big5, zero bytes as line breaks) become the
// description.
#include <cstdio>
#include <string>
#include <vector>

#include "builder/writing/package_writer.h"
#include "builder/writing/record_writer.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_sample STUB OUT [DESCRIPTION-FILE]\n");
        return 2;
    }
    std::vector<uint8_t> stub, description;
    if (!ReadWholeFile(argv[1], stub)) {
        std::fprintf(stderr, "make_sample: cannot read %s\n", argv[1]);
        return 1;
    }
    if (argc > 3 && !ReadWholeFile(argv[3], description)) {
        std::fprintf(stderr, "make_sample: cannot read %s\n", argv[3]);
        return 1;
    }
    ByteVector folderData;
    if (!WriteFolderRecord(folderData, FolderRecord{}) || !WriteSectionStart(folderData, "BACKUP"))
        return 1;
    WriteEndOfSection(folderData);

    PackageParts parts;
    parts.Stub = stub;
    parts.Compressed = true;
    parts.Description = description;
    parts.FolderData = folderData;
    if (!WritePackageFile(parts, argv[2])) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
