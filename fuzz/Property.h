#pragma once
// The one way a fuzz target reports a broken property: it says which, with
// the values involved, and aborts, so that libFuzzer keeps the input as a
// crash. Never compiled out, unlike assert().

#include <string>

namespace fuzz {

[[noreturn]] void PropertyBroken(const std::string& what);

inline void Require(bool holds, const std::string& what) {
    if (!holds)
        PropertyBroken(what);
}

// Bytes shown in a report: printable ASCII as it is, anything else as \xHH.
std::string Shown(const std::string& bytes);

} // namespace fuzz
