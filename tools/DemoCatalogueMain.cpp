// mmw-demo-catalogue <file> [lines]
// Writes a synthetic vehicle catalogue of the given number of lines (default
// 10000) in the vendor's format, for the demo's update server.

#include "tools/DemoCatalogue.h"
#include "tools/ToolArguments.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The usage text is a printf format: %s takes argv[0], the name the tool was started under.
constexpr const char* kUsage =
    "usage: %s <file> [lines]\n"
    "Writes a synthetic vehicle catalogue of <lines> lines (default 10000, at\n"
    "most 10000000) into <file>, for the demo's update server.\n";

} // namespace

int main(int argc, char** argv) {
    // CheckToolOptions returns a negative value when the run should go on, and otherwise the exit
    // code to end with.
    if (const int code = tools::CheckToolOptions(argc, argv, kUsage); code >= 0)
        return code;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long lines = argc == 3 ? std::strtol(argv[2], &end, 10) : 10000;
    // strtol leaves end at the first unread character, so a count with trailing text such as 12x
    // is refused. Counts past 10000000, including ones strtol clamps to LONG_MAX, are refused too,
    // which keeps the cast to int exact.
    if ((argc == 3 && *end != '\0') || lines < 0 || lines > 10'000'000) {
        std::fprintf(stderr, "mmw-demo-catalogue: not a line count: %s\n", argv[2]);
        return 2;
    }
    try {
        const tools::CatalogueShape shape =
            tools::WriteDemoCatalogue(argv[1], static_cast<int>(lines));
        std::printf("Wrote %s: %d lines, %d makes, %d models.\n", argv[1], shape.lines, shape.makes,
                    shape.models);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mmw-demo-catalogue: %s\n", e.what());
        // Exit code 1 marks a failed write; 2 marks bad arguments.
        return 1;
    }
}
