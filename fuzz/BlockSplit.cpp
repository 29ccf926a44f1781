/*
 * Splits a fuzz input into block sizes and a body, then hands the body out in blocks whose sizes
 * cycle through that list.
 */
#include "fuzz/BlockSplit.h"

#include <algorithm>

namespace fuzz {

BlockSplit::BlockSplit(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    if (size > 0) {
        // Capped at the bytes present: a first byte of 5 in a 3-byte input gives two sizes and an
        // empty body.
        const std::size_t count = std::min<std::size_t>(data[0], size - 1);
        FSizes.assign(data + 1, data + 1 + count);
        at = 1 + count;
    }
    // Without a nonzero size, Feed's loop would never advance through the body.
    if (std::none_of(FSizes.begin(), FSizes.end(), [](std::size_t n) { return n > 0; }))
        FSizes = {1};
    FBody.assign(reinterpret_cast<const char*>(data) + at, size - at);
}

void BlockSplit::Feed(const std::function<void(const char*, std::size_t)>& take) const {
    std::size_t at = 0;
    for (std::size_t i = 0; at < FBody.size(); i = (i + 1) % FSizes.size()) {
        const std::size_t n = std::min(FSizes[i], FBody.size() - at);
        take(FBody.data() + at, n);
        at += n;
    }
}

} // namespace fuzz
