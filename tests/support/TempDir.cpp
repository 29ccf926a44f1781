/*
 * TempDir caches the directory's path once as a std::string. ScopedEnv remembers the variable's
 * earlier value, or its absence, and restores it on destruction.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    if (!FDir.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    FPath = FDir.path().toStdString();
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : FName(name) {
    if (const char* old = std::getenv(name))
        FOld = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (FOld)
        ::setenv(FName.c_str(), FOld->c_str(), 1);
    else
        ::unsetenv(FName.c_str());
}

} // namespace testsupport
