#pragma once
// How a fuzz input reaches a unit that takes its data as it arrives, block
// by block. The input's first byte k says how many of the bytes after it are
// block sizes; the rest is the body. The sizes are used in turn, over and
// over, until the body is given (a size of 0 is an empty block); with no
// size other than 0, the body comes one byte a block. The fuzzer thus
// chooses the cuts as freely as the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

class BlockSplit {
public:
    BlockSplit(const std::uint8_t* data, std::size_t size);

    const std::string& Body() const { return FBody; }

    // Hands the body to take, block after block.
    void Feed(const std::function<void(const char* bytes, std::size_t size)>& take) const;

private:
    std::vector<std::size_t> FSizes; // at least one not 0
    std::string FBody;
};

} // namespace fuzz
