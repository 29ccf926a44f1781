#pragma once
// The SHA-256 digest of a file, for the record of what a run imported.

#include <string>

namespace platform {

// The digest of the file's bytes as 64 lower-case hex digits. Raises
// EFileError naming the file when it cannot be read.
std::string Sha256File(const std::string& path);

} // namespace platform
