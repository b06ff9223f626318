// Creating and pruning the chain of folders above a file path, built on
// CreateFolder and RemoveFolder so both platforms share one walk. The walks
// step over double-byte characters: a Big5 trail byte may be 0x5C ("\").
#include "support/file_ops.h"
#include "support/text.h"

void MakeParentFolders(const std::string& path)
{
    std::string prefix;
    prefix.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char byte = path[i];
        if (IsLeadByte(static_cast<unsigned char>(byte)) && i + 1 < path.size()) {
            prefix += byte;
            prefix += path[++i];
        } else if (byte == '\\' || byte == '/') {
            // Fails harmlessly for a drive ("C:") or a folder already there.
            if (!prefix.empty()) (void)CreateFolder(prefix);
            prefix += '/';
        } else {
            prefix += byte;
        }
    }
    // The last component names a file and is never created.
}

void RemoveEmptyParents(const std::string& path)
{
    std::string current = path;
    for (;;) {
        const size_t separator = LastSeparator(current);
        if (separator == std::string::npos || separator == 0) return;
        current.resize(separator);
        // "/" never occurs as a Big5 trail byte, so a plain replace is safe.
        for (char& byte : current) {
            if (byte == '/') byte = '\\';
        }
        // Only an empty folder goes; one that still holds files stays and
        // the walk goes on outward.
        RemoveFolder(current);
    }
}
