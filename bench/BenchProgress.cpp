/*
 * Keeps the import's failure message and prints it to stderr, converted from Win1250 to UTF-8.
 */
#include "bench/BenchProgress.h"

#include "platform/base/Win1250.h"

#include <cstdio>

void BenchProgress::Failed(const std::exception& failure) {
    FFailure = failure.what();
    const std::string& message = FFailure;
    std::fprintf(stderr, "import failed: %s\n", platform::Win1250ToUtf8(message).c_str());
}
