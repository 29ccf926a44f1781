/*
 * Turns bytes into Base64 text in lines. The input is cut into slices of kBytesPerLine bytes. Each
 * slice is packed three bytes at a time into four alphabet characters, a short final group is
 * padded with "=", and CR LF follows every slice.
 */
#include "net/MimeEncoder.h"

namespace net {

std::string TUUProcessor::Encode(std::string_view data) const {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Reserves four characters per started group of three plus two per line end; for 100 bytes
    // that is (102/3)*4 = 136 plus (100/45+1)*2 = 6, exactly the 142 produced.
    out.reserve((data.size() + 2) / 3 * 4 + (data.size() / kBytesPerLine + 1) * 2);
    for (std::size_t start = 0; start < data.size(); start += kBytesPerLine) {
        const std::string_view line = data.substr(start, kBytesPerLine);
        std::size_t i = 0;
        for (; i + 3 <= line.size(); i += 3) {
            const unsigned v = static_cast<unsigned char>(line[i]) << 16 |
                               static_cast<unsigned char>(line[i + 1]) << 8 |
                               static_cast<unsigned char>(line[i + 2]);
            out += kAlphabet[v >> 18];
            out += kAlphabet[(v >> 12) & 63];
            out += kAlphabet[(v >> 6) & 63];
            out += kAlphabet[v & 63];
        }
        // 45 is a multiple of 3, so only the last line can end in a part group.
        if (const std::size_t rest = line.size() - i; rest > 0) {
            // One leftover byte yields two characters and "==", two leftover bytes yield three
            // characters and one "=".
            unsigned v = static_cast<unsigned char>(line[i]) << 16;
            if (rest == 2)
                v |= static_cast<unsigned char>(line[i + 1]) << 8;
            out += kAlphabet[v >> 18];
            out += kAlphabet[(v >> 12) & 63];
            out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
            out += '=';
        }
        out += "\r\n";
    }
    return out;
}

} // namespace net
