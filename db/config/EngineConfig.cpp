/*
 * Finds an alias's parameters in an INI file, chosen afresh on every call by FilePath. It scans
 * line by line for the alias's section. It collects that section's name=value lines, converting
 * each from UTF-8 to Windows-1250, except a PATH line, which keeps its bytes. Parameter then picks
 * single values out of those collected lines.
 */
#include "db/config/EngineConfig.h"

#include "db/api/EDBEngineError.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <cstdlib>

namespace db {
namespace {

// An empty line also counts as blank, so later checks of line.front() never see an empty line.
bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// A parameter line of the file in the program's text. The directory of PATH
// keeps the file's bytes: converted, a name with a character that
// Windows-1250 lacks would name no directory.
std::string ParameterLine(std::string_view line) {
    // The name is everything before the first '=', compared exactly: "path=..." is not the PATH
    // line and is converted.
    const std::string_view name = line.substr(0, line.find('='));
    if (name == EngineConfig::kPathParameter)
        return std::string(line);
    return platform::Utf8ToWin1250(line);
}

} // namespace

std::optional<std::string> EngineConfig::SectionName(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t");
    // "  [Work] " gives Work and "[]" gives an empty name. A lone "[" is rejected because first
    // and last are the same character.
    if (first == std::string_view::npos || line[first] != '[' || line[last] != ']' || last == first)
        return std::nullopt;
    return std::string(line.substr(first + 1, last - first - 1));
}

std::string EngineConfig::FilePath() {
    // A variable that is set but empty falls through to the user's file.
    if (const char* path = std::getenv("DBENGINE_CONFIG"); path && *path)
        return path;
    std::string own = platform::HomeDirectory() + "/.config/dbengine/aliases.ini";
    if (platform::FileExists(own))
        return own;
    return kMachineFile;
}

std::vector<std::string> EngineConfig::AliasParams(const std::string& alias) {
    const std::string path = FilePath();
    std::string content;
    try {
        // The file's own text (UTF-8), converted line by line below.
        content = platform::ReadWholeFile(path);
    } catch (const platform::Exception& e) {
        // An unreadable file is reported as an unknown alias, with the read failure's own message
        // appended.
        throw EDBEngineError("Unknown alias: " + alias +
                             " (the engine configuration cannot be read: " + e.Message() + ")");
    }

    std::vector<std::string> params;
    bool inSection = false;
    bool found = false;
    std::string_view rest(content);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line with no newline is still read, and then the loop ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (IsBlank(line) || line.front() == ';' || line.front() == '#')
            continue;
        if (auto section = SectionName(line)) {
            // Only the first section of a name counts; a later duplicate is
            // ignored rather than merged.
            if (found)
                break;
            // The section name is converted to Windows-1250 first, so it compares in the same text
            // as the alias.
            inSection = platform::AnsiSameText(platform::Utf8ToWin1250(*section), alias);
            found = inSection;
            continue;
        }
        // Lines before any section and lines without '=' are dropped. An alias whose section is
        // empty still counts as found and yields no lines.
        if (inSection && line.find('=') != std::string_view::npos)
            params.push_back(ParameterLine(line));
    }
    if (!found)
        throw EDBEngineError("Unknown alias: " + alias);
    return params;
}

std::optional<std::string> EngineConfig::Parameter(const std::vector<std::string>& params,
                                                   std::string_view name) {
    for (const std::string& line : params) {
        const auto eq = line.find('=');
        // Names match case-sensitively. "CONNINFO=host=x port=5" gives "host=x port=5".
        if (eq != std::string::npos && std::string_view(line).substr(0, eq) == name)
            return line.substr(eq + 1);
    }
    return std::nullopt;
}

} // namespace db
