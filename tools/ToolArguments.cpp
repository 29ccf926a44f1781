/*
 * Checks options in two passes. The usage request is looked for across all arguments first, so "-x
 * --help" still prints the usage and returns 0. Only then is each word beginning with "-" matched
 * against the options.
 */
#include "tools/ToolArguments.h"

#include <cstdio>
#include <cstring>

namespace tools {

int CheckToolOptions(int argc, char** argv, const char* usage,
                     std::initializer_list<const char*> options) {
    for (int k = 1; k < argc; ++k) {
        const char* word = argv[k];
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
            std::printf(usage, argv[0]);
            return 0;
        }
    }
    for (int k = 1; k < argc; ++k) {
        const char* word = argv[k];
        if (word[0] != '-' || word[1] == '\0')
            continue;
        bool known = false;
        for (const char* option : options)
            known = known || std::strcmp(word, option) == 0;
        if (!known) {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], word);
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    return -1;
}

} // namespace tools
