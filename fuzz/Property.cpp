/*
 * Reports a broken property on stderr and aborts, and formats bytes for such reports.
 */
#include "fuzz/Property.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void PropertyBroken(const std::string& what) {
    std::fprintf(stderr, "\n== property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Shown(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A backslash is escaped as well, so a literal \x in the data cannot be mistaken for an
        // escaped byte.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

} // namespace fuzz
