// The builder's one JSON writer: the objects that inspect, make, verify and
// sign print with --json are put together from these pieces.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A JSON string of UTF-8 text: quotes, backslashes and control characters
// escaped, everything else as it is.
std::string JsonString(std::string_view text);
std::string JsonBool(bool value);

// Members whose values are JSON already, in order.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;

// [a, b] of values that are JSON already, and of texts.
std::string JsonList(const std::vector<std::string>& values);
std::string JsonStringList(const std::vector<std::string>& texts);
// The same for a member of a JsonDocument: an item a line, indented.
std::string JsonListLines(const std::vector<std::string>& values);
// {"name": value, ...} on one line.
std::string JsonObject(const JsonMembers& members);
// The same as a document: a member a line, indented, and a closing newline.
std::string JsonDocument(const JsonMembers& members);
