// Glob matching over UTF-8 characters, case folded first.
#include "builder/inputs/glob_match.h"

#include "builder/names/name_conversion.h"

namespace {

// Matches patterns by walking pattern and text together, one UTF-8 character at a time, with
// recursion only where a star leaves a choice. AnyPatternTakes cuts a relative path into its
// folder prefixes and hands each, or its last name, to GlobMatches, which folds case and starts
// MatchFrom. CharLength sets the step: a stray or cut-off character counts as one byte, so that a
// step never passes the end of the text.
size_t CharLength(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return at + length <= text.size() ? length : 1;
}

// Backtracking matcher; patterns are short, so the simple form is enough.
bool MatchFrom(std::string_view pattern, size_t p, std::string_view text, size_t t)
{
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            const bool crossesFolders = p + 1 < pattern.size() && pattern[p + 1] == '*';
            size_t next = p + (crossesFolders ? 2 : 1);
            // "**/" also matches no folder at all.
            if (crossesFolders && next < pattern.size() && pattern[next] == '/' && MatchFrom(pattern, next + 1, text, t))
                return true;
            for (size_t at = t;; at += CharLength(text, at)) {
                if (MatchFrom(pattern, next, text, at)) return true;
                if (at >= text.size() || (!crossesFolders && text[at] == '/')) return false;
            }
        }
        if (t >= text.size()) return false;
        const size_t patternLength = CharLength(pattern, p);
        const size_t textLength = CharLength(text, t);
        if (pattern[p] == '?') {
            if (text[t] == '/') return false;
            // "?" is one byte in the pattern, while the text moves on by a whole character,
            // perhaps of several bytes.
            p += 1;
        } else {
            if (pattern.substr(p, patternLength) != text.substr(t, textLength)) return false;
            p += patternLength;
        }
        t += textLength;
    }
    // The pattern is used up, so the text must be too: "a" does not match "ab".
    return t == text.size();
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text)
{
    return MatchFrom(FoldCase(pattern), 0, FoldCase(text), 0);
}

bool AnyPatternTakes(const std::vector<std::string>& patterns, std::string_view relativePath)
{
    for (std::string_view pattern : patterns) {
        // "dir/" names the same folders as "dir"; "/dir" only the top one.
        while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
        // Looked up after the closing slashes are gone and before the leading one goes: "dir/"
        // stays a bare name for any depth, while "/dir" is held against whole prefixes and so
        // misses "a/dir".
        const bool wholePath = pattern.find('/') != std::string_view::npos;
        if (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
        // Every folder path above the file, then the file itself.
        for (size_t end = relativePath.find('/');; end = relativePath.find('/', end + 1)) {
            const std::string_view prefix = relativePath.substr(0, end);
            const size_t slash = prefix.rfind('/');
            const std::string_view last = slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
            if (GlobMatches(pattern, wholePath ? prefix : last)) return true;
            // Needed before the step: npos + 1 is 0, and the search would start over. For
            // "a/b/c.txt" the prefixes are "a", "a/b" and the whole path.
            if (end == std::string_view::npos) break;
        }
    }
    return false;
}
