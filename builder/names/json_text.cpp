// The JSON writer; see json_text.h.
#include "builder/names/json_text.h"

#include <cstdio>

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonBool(bool value)
{
    return value ? "true" : "false";
}

std::string JsonList(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out + "]";
}

std::string JsonListLines(const std::vector<std::string>& values)
{
    if (values.empty()) return "[]";
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ",\n    " : "\n    ") + values[i];
    return out + "\n  ]";
}

std::string JsonStringList(const std::vector<std::string>& texts)
{
    std::vector<std::string> values;
    for (const std::string& text : texts) values.push_back(JsonString(text));
    return JsonList(values);
}

std::string JsonObject(const JsonMembers& members)
{
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i)
        out += (i ? ", " : "") + JsonString(members[i].first) + ": " + members[i].second;
    return out + "}";
}

std::string JsonDocument(const JsonMembers& members)
{
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i)
        out += (i ? ",\n  " : "\n  ") + JsonString(members[i].first) + ": " + members[i].second;
    return out + (members.empty() ? "}\n" : "\n}\n");
}
