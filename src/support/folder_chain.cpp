// Creating and pruning the chain of folders above a file path, built on
// CreateFolder and RemoveFolder so both platforms share one walk. The walks
// step over double-byte characters: a Big5 trail byte may be 0x5C ("\").
#include "support/file_ops.h"
#include "support/text.h"

void MakeParentFolders(const std::string& path)
{
    std::string prefix;
    prefix.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const size_t length = CharacterLength(path, i, IsLeadByte);
        if (length == 1 && (path[i] == '\\' || path[i] == '/')) {
            // Fails harmlessly for a drive ("C:") or a folder already there.
            if (!prefix.empty()) (void)CreateFolder(prefix);
            prefix += '/';
        } else {
            prefix.append(path, i, length);
        }
        i += length;
    }
    // The last component names a file and is never created.
}

void RemoveEmptyParents(const std::string& top, const std::string& path)
{
    if (top.empty() || path.compare(0, top.size(), top) != 0) return;
    std::string current = path;
    for (;;) {
        const size_t separator = LastSeparator(current);
        // The top itself, and whatever holds it, is never a candidate.
        if (separator == std::string::npos || separator <= top.size()) return;
        current.resize(separator);
        // "/" never occurs as a Big5 trail byte, so a plain replace is safe.
        for (char& byte : current) {
            if (byte == '/') byte = '\\';
        }
        RemoveFolder(current);
        // One that still holds something stays, and so does all above it.
        if (IsDirectory(current)) return;
    }
}
