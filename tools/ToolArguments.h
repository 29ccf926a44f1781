#pragma once
// What the demo and test tools do with their options before they read their
// own arguments: --help (or -h) prints the usage and ends the tool with 0; a
// word that begins with "-" and is not one of the tool's options is refused
// with the usage and code 2, so that no option is ever taken for a file name.
// A lone "-" is no option.

#include <initializer_list>

namespace tools {

// -1 when the tool goes on with its arguments; otherwise the exit code, the
// usage (and for an unknown option its name) already printed. usage is a
// printf format with one %s, the program's name.
int CheckToolOptions(int argc, char** argv, const char* usage,
                     std::initializer_list<const char*> options = {});

} // namespace tools
