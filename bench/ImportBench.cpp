// The catalogue import against the yardsticks of the same work.
//
//   import_bench [--embedded] [lines]      (default 100000)
//
// Writes a synthetic catalogue into a fresh temporary directory, creates demo
// databases there and sets the engine up as the update run does. The import
// runs once into a fresh embedded database with every statement it runs
// recorded; the floors replay that record, so they run the import's own
// statements without writing them again. First the embedded figures (a) to
// (d) (EmbeddedFigures), then the same import on a throwaway PostgreSQL
// server and its floors (e) to (g) (ServerFigures), and last the import over
// a delayed network (LatencyFigures). Exits non-zero when any of their checks
// fails. With --embedded, only the embedded figures: what alternating runs
// of two builds compare (bench/alternate-import).

#include "bench/EmbeddedFigures.h"
#include "bench/LatencyFigures.h"
#include "bench/ServerFigures.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

int Bench(int lines, bool embeddedOnly, const std::filesystem::path& root) {
    EmbeddedFigures embedded(root, lines);
    int failures = embedded.Run();
    if (embeddedOnly)
        return failures == 0 ? 0 : 1;
    ServerFigures server(embedded, root);
    failures += server.Run();
    return failures == 0 ? 0 : 1;
}

} // namespace

// The import over a delayed network takes minutes at 100000 lines.
constexpr int kLatencyLines = 5000;

int main(int argc, char** argv) {
    int lines = 100000;
    int first = 1;
    const bool embeddedOnly = argc > 1 && std::string(argv[1]) == "--embedded";
    if (embeddedOnly)
        ++first;
    if (argc > first + 1 || (argc == first + 1 && (lines = std::atoi(argv[first])) <= 0)) {
        std::fprintf(stderr, "usage: %s [--embedded] [lines]\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "import_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path root(pattern);
    int rc = 1;
    try {
        rc = Bench(lines, embeddedOnly, root);
        if (!embeddedOnly)
            rc |= bench::LatencyFigures(root, std::min(lines, kLatencyLines));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", platform::Win1250ToUtf8(e.what()).c_str());
    }
    if (!std::getenv("IMPORT_BENCH_KEEP"))
        std::filesystem::remove_all(root, error);
    return rc;
}
